/*
 * Turns one selection row into what the window shows: a short verdict, a block of detail lines and
 * the frame ranges to shade on the graph. The three functions keep no state and work from the row
 * alone, except that the shading also needs the trace's length to clip the row's frames to it.
 */
#include "analysis_window/selection_view.h"

#include "curation/trace_selection.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace analysis_window {

QString selection_label(const curation::SelectionRow& row) {
    const QString verdict = row.kept ? QStringLiteral("kept") : QStringLiteral("dropped");
    const QString words =
        QString::fromStdString(row.kept ? curation::reason_words(row.reason) : curation::why_not_kept(row));
    // "kept by hand" and "dropped by hand" say it already.
    if (words.isEmpty() || words == verdict) return verdict;
    // The space makes the verdict count only as a whole word; other reasons follow it after a
    // colon.
    if (words.startsWith(verdict + QLatin1Char(' '))) return words;
    return verdict + QStringLiteral(": ") + words;
}

QString selection_details(const curation::SelectionRow& row) {
    QStringList lines;
    // Both ends are included, so first equal to last is one used frame and last below first means
    // none.
    lines << (row.last >= row.first ? QStringLiteral("frames %1 to %2 used (from 0)").arg(row.first).arg(row.last)
                                    : QStringLiteral("no frames used"));
    if (row.acceptor_bleach) lines << QStringLiteral("acceptor bleached at frame %1").arg(*row.acceptor_bleach);
    if (row.donor_bleach) lines << QStringLiteral("donor bleached at frame %1").arg(*row.donor_bleach);
    if (!row.blinks.empty()) {
        QStringList spans;
        for (const curation::FrameSpan& b : row.blinks)
            spans << (b.first == b.last ? QString::number(b.first) : QStringLiteral("%1-%2").arg(b.first).arg(b.last));
        lines << QStringLiteral("blinks (frames not used as observations): %1").arg(spans.join(QStringLiteral(", ")));
    }
    if (std::isfinite(row.signal_to_noise))
        lines << QStringLiteral("signal-to-noise %1").arg(row.signal_to_noise, 0, 'g', 3);
    // Only a trace curated from its intensities has a detection ratio to speak of.
    if (std::isfinite(row.signal_to_noise))
        lines << (std::isfinite(row.gamma)
                      ? QStringLiteral("detection ratio gamma %1 (acceptor over donor, from the trace)").arg(row.gamma, 0, 'g', 3)
                      : QStringLiteral("detection ratio gamma taken as 1 (no change in the trace to measure it)"));
    if (!row.note.empty()) lines << QString::fromStdString(row.note);
    return lines.join(QLatin1Char('\n'));
}

std::vector<ShadedFrames> selection_shading(const curation::SelectionRow& row, int frames) {
    std::vector<ShadedFrames> shading;
    if (frames <= 0) return shading;
    // The upper limit is frames, not frames - 1: a row that starts past the end then gets last <
    // first below and the whole trace is shaded as unused.
    const int first = std::clamp(row.first, 0, frames);
    const int last = std::min(row.last, frames - 1);
    if (last < first) {
        shading.push_back({0, frames - 1, ShadedFrames::Kind::Unused});
        return shading;
    }
    if (first > 0) shading.push_back({0, first - 1, ShadedFrames::Kind::Unused});
    for (const curation::FrameSpan& blink : row.blinks) {
        // Blinks are cut to the used range so that they never overlap the unused ends. With 100
        // frames, 10 to 79 used and a blink at 5-12, the shading is 0-9 unused, 10-12 blink and
        // 80-99 unused.
        const int from = std::max(blink.first, first), to = std::min(blink.last, last);
        if (from <= to) shading.push_back({from, to, ShadedFrames::Kind::Blink});
    }
    if (last < frames - 1) shading.push_back({last + 1, frames - 1, ShadedFrames::Kind::Unused});
    return shading;
}

}  // namespace analysis_window
