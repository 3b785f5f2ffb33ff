/*
 * Cuts one section out of the Markdown guide held in the program's Qt resources and shows it in a
 * modeless window. show_orvik_guide reads the resource, lets markdown_section pick the section and
 * gives the result to a text browser; if either step yields nothing, a sentence naming the
 * document stands in. The window is a child of the caller's widget and is found again by its
 * object name, so a later call brings back the same one.
 */
#include "orvik_guide.h"

#include <QDialog>
#include <algorithm>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Where the build puts the guide and its pictures (see CMakeLists.txt).
const QString kGuideRoot = QStringLiteral(":/orvik_guide");
const QString kOrvikHeading = QStringLiteral("## 3. Map the transitions and fit their rates");

// The number of '#' signs when a space follows them, otherwise 0: "## 3. Map" gives 2, while "##x"
// and a bare "##" give 0.
int heading_level(const QString& line) {
    int level = 0;
    while (level < line.size() && line[level] == QLatin1Char('#')) ++level;
    return level > 0 && level < line.size() && line[level] == QLatin1Char(' ') ? level : 0;
}

}  // namespace

QString markdown_section(const QString& markdown, const QString& heading) {
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList section;
    int level = 0;
    bool in_code = false;
    for (const QString& line : lines) {
        // A '#' line inside a fenced code block is no heading; without this flag it could start or
        // end the section.
        if (line.startsWith(QStringLiteral("```"))) in_code = !in_code;
        const int this_level = in_code ? 0 : heading_level(line);
        if (level == 0) {
            if (this_level > 0 && line.startsWith(heading)) {
                level = this_level;
                section << line;
            }
            continue;
        }
        // After a level 2 heading, a "###" line is kept as part of the section, and the next "##"
        // or "#" line ends it.
        if (this_level > 0 && this_level <= level) break;
        section << line;
    }
    return section.join(QLatin1Char('\n')).trimmed();
}

// The guide's resources live in this static library; a program linking it must register them.
static void register_guide_resources() { Q_INIT_RESOURCE(orvik_guide); }

QWidget* show_orvik_guide(QWidget* parent) {
    register_guide_resources();
    // Closing a QDialog without the delete-on-close attribute only hides it, so it is still a
    // child of parent here. parent must not be null.
    if (auto* open = parent->findChild<QDialog*>(QStringLiteral("guideWindow"))) {
        open->show();
        open->raise();
        return open;
    }
    QString text;
    QFile guide(kGuideRoot + QStringLiteral("/guide.md"));
    if (guide.open(QIODevice::ReadOnly)) text = markdown_section(QString::fromUtf8(guide.readAll()), kOrvikHeading);
    if (text.isEmpty()) text = QStringLiteral("The guide to Orvik is in docs/guide.md, section \"Map the transitions and fit their rates\".");

    auto* window = new QDialog(parent, Qt::Window);
    window->setObjectName(QStringLiteral("guideWindow"));
    window->setWindowTitle(QStringLiteral("Orvik Guide"));
    auto* layout = new QVBoxLayout(window);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("guideText"));
    browser->setSearchPaths({kGuideRoot});
    browser->setOpenExternalLinks(true);
    browser->setMarkdown(text);
    layout->addWidget(browser);
    auto* close = new QPushButton(QStringLiteral("Close"), window);
    // Buttons in a QDialog are auto-default, so Enter pressed in the text could otherwise close
    // the window.
    close->setAutoDefault(false);
    QObject::connect(close, &QPushButton::clicked, window, &QDialog::close);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Wide enough for the window's picture in the guide, where the screen allows.
    const QRect screen = parent->screen()->availableGeometry();
    window->resize(std::min(1240, screen.width() - 40), std::min(760, screen.height() - 60));
    window->show();
    return window;
}
