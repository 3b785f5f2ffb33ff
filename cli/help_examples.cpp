/*
 * Attaches worked examples to the end of the help text of the program and its subcommands. The
 * texts are constants: one for the program itself and a table that pairs command names with their
 * examples. add_help_examples sets the first as the app's footer, then looks up each table entry
 * by name among the subcommands. It must therefore run after the subcommands have been added,
 * since one added later would get no examples.
 */
#include "help_examples.h"

namespace cli {

namespace {

// Commands are indented by two blanks and what they do by six: the manual pages keep that shape.
const char* const kTopExamples =
    "Examples:\n"
    "  sorvan simulate --traces 40 --out traces\n"
    "      Write 40 traces of a known two-state model to traces/\n"
    "  sorvan kinetics --dt 0.1 traces/trace????.dat\n"
    "      Fit one kinetic model to all of them: rates with 95 % intervals, kinetics.txt beside them\n"
    "Run sorvan COMMAND --help for a command's options (man sorvan-COMMAND for its manual page).";

// command has to equal the name under which the subcommand was added. An entry that matches none
// is passed over without an error, so a renamed command loses its examples until its entry is
// renamed too.
struct CommandExamples {
    const char* command;
    const char* text;
};

// The order of the entries has no effect, because each is matched by name.
const CommandExamples kExamples[] = {
    {"fit",
     "Examples:\n"
     "  sorvan fit --states 2 traces/trace????.dat\n"
     "      Fit 2 states to every trace; writes Xpath.dat, Xdwell.dat and Xreport.dat beside each X.dat\n"
     "  sorvan fit --states 3 --method baum-welch --quiet --list all-traces.txt\n"
     "      Maximum likelihood fits of the traces named in all-traces.txt, one per line"},
    {"tdp",
     "Examples:\n"
     "  sorvan tdp --peaks 2 --states 2 --exposure 0.1 --png map.png traces/trace????report.dat\n"
     "      Map the transitions of the reports of 2-state fits of 0.1 s frames and fit every pair's rate"},
    {"simulate",
     "Examples:\n"
     "  sorvan simulate --fret 0.25,0.75 --rates \"0,1.0;2.0,0\" --dt 0.1 --traces 40 --out traces\n"
     "      40 traces of 1000 frames: two states, 1.0 s^-1 from 1 to 2 and 2.0 s^-1 back\n"
     "  sorvan simulate --acceptor-bleach 50 --donor-bleach 90 --blink-rate 0.1 --blink-return 4 --out recorded\n"
     "      Traces as a camera records them: the dyes bleach, the acceptor blinks"},
    {"convert",
     "Examples:\n"
     "  sorvan convert --out plain movie.traces\n"
     "      Every trace of a binary .traces file as plain/movie_tr<K>.dat (time, donor, acceptor)"},
    {"kinetics",
     "Examples:\n"
     "  sorvan kinetics --dt 0.1 traces/trace????.dat\n"
     "      Curate the traces, choose the number of states by BIC, fit the rates with 95 % intervals\n"
     "  sorvan kinetics --states 4 --levels 2 --bootstrap 0 --out hidden-fit hidden/trace????.dat\n"
     "      Rank the schemes of 4 states on 2 FRET levels by BIC"},
    {"select",
     "Examples:\n"
     "  sorvan select --out checked recorded/trace????.dat\n"
     "      Write checked/selection.tsv; edit its kept, first and last columns, then\n"
     "  sorvan kinetics --select checked/selection.tsv recorded/trace????.dat\n"
     "      Fit exactly what the edited table keeps"},
};

}  // namespace

void add_help_examples(CLI::App& app) {
    app.footer(kTopExamples);
    for (const CommandExamples& examples : kExamples) {
        // The empty filter makes CLI11 return all subcommands. Called with no argument, it would
        // return only those found on a parsed command line, which is none before parsing.
        for (CLI::App* command : app.get_subcommands({}))
            if (command->get_name() == examples.command) command->footer(examples.text);
    }
}

}  // namespace cli
