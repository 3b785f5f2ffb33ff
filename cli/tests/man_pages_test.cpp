// The manual pages are written from the command-line definitions: what roff would misread is
// escaped, and a page shows what --help shows (hidden options aside) with the footer's examples.
#include <gtest/gtest.h>

#include "../man_pages.h"

namespace {

TEST(RoffText, EscapesWhatRoffWouldReadAsMarkup) {
    struct Case {
        const char* text;
        const char* roff;
    };
    const Case cases[] = {
        {"--dt 0.1", "\\-\\-dt 0.1"},                      // hyphens stay hyphens when pasted
        {".traces files", "\\&.traces files"},             // a leading dot is not a request
        {"'quoted", "\\&'quoted"},                         // nor a leading quote
        {"a.b c'd", "a.b c'd"},                            // inside a line they are plain
        {"C:\\data", "C:\\edata"},                         // a backslash is not an escape
        {"first\n.second", "first\n\\&.second"},           // every line start counts
    };
    for (const Case& c : cases) EXPECT_EQ(cli::roff_text(c.text), c.roff) << c.text;
}

TEST(ManPage, ShowsTheCommandsOptionsAndExamplesButNotHiddenOnes) {
    CLI::App app{"sorvan: the program"};
    CLI::App* command = app.add_subcommand("kinetics", "Fit the model (rates shared). Exit status 0 on success.");
    double dt = 0.0;
    int hidden = 0;
    std::vector<std::string> files;
    command->add_option("--dt", dt, "Frame time, s");
    command->add_option("--secret", hidden, "Not for users")->group("");
    command->add_option("files", files, "Trace files");
    command->footer("Examples:\n  sorvan kinetics --dt 0.1 t.dat\n      Fit them");

    const std::string page = cli::man_page(app, *command, "9.9");
    EXPECT_NE(page.find(".TH SORVAN-KINETICS 1 \"\" \"sorvan 9.9\""), std::string::npos) << page;
    EXPECT_NE(page.find("sorvan\\-kinetics \\- Fit the model\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\\fB\\-\\-dt\\fR FLOAT\nFrame time, s"), std::string::npos) << page;
    EXPECT_NE(page.find(".I files"), std::string::npos) << page;
    EXPECT_EQ(page.find("secret"), std::string::npos) << page;
    EXPECT_NE(page.find(".SH EXAMPLES\n.nf\nsorvan kinetics \\-\\-dt 0.1 t.dat\n.fi\n.RS\nFit them\n.RE"),
              std::string::npos)
        << page;

    const std::string top = cli::man_page(app, app, "9.9");
    EXPECT_NE(top.find(".BR sorvan\\-kinetics (1)"), std::string::npos) << top;
}

}  // namespace
