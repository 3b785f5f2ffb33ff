/*
 * Turns the two typed frame limits of the graph into a range to show, or into a message and the
 * field it concerns. The checks go from parsing, to whether there is a trace, to the order of the
 * limits, to their overlap with the trace. The first failure returns, so the final clamp can rely
 * on all of them.
 */
#include "analysis_window/zoom_request.h"

#include "dialog_platform/data_exchange.h"

#include <QRegularExpression>
#include <algorithm>

namespace analysis_window {

namespace {

ZoomRequest refused(ZoomRequest::Field field, QString message) {
    ZoomRequest request;
    request.field = field;
    request.message = std::move(message);
    return request;
}

// A whole number too large for a frame index is told as such, not as "not a whole number".
QString not_a_frame(const char* which, const QString& text) {
    // Static, so the pattern is built once. The caller comes here only after parse_int has failed,
    // so plain digits such as 99999999999 must have failed for their size, while 1.5 or empty text
    // gets the other message.
    static const QRegularExpression digits(QStringLiteral("^\\s*[-+]?\\d+\\s*$"));
    if (digits.match(text).hasMatch())
        return QStringLiteral("Graph Scaling: \"%1\" (%2) is too large for a frame number.").arg(QLatin1String(which), text.trimmed());
    return QStringLiteral("Graph Scaling: \"%1\" must be a whole number of frames.").arg(QLatin1String(which));
}

}  // namespace

ZoomRequest resolve_zoom(const QString& from_text, const QString& to_text, int num_points) {
    using Field = ZoomRequest::Field;
    using dialog_platform::DataExchange;
    const auto from = DataExchange::parse_int(from_text);
    if (!from) return refused(Field::From, not_a_frame("from", from_text));
    const auto to = DataExchange::parse_int(to_text);
    if (!to) return refused(Field::To, not_a_frame("to", to_text));
    if (num_points <= 0) return refused(Field::None, QStringLiteral("Graph Scaling: there is no trace on the graph yet."));
    if (*from >= *to)
        return refused(Field::From, QStringLiteral("Graph Scaling: \"from\" (%1) must be less than \"to\" (%2).")
                                        .arg(*from)
                                        .arg(*to));
    if (*from >= num_points)
        return refused(Field::From, QStringLiteral("Graph Scaling: \"from\" (%1) is past the end of the trace "
                                                   "(frames 0 to %2).")
                                        .arg(*from)
                                        .arg(num_points));
    if (*to <= 0)
        return refused(Field::To, QStringLiteral("Graph Scaling: \"to\" (%1) is before the start of the trace "
                                                 "(frames 0 to %2).")
                                      .arg(*to)
                                      .arg(num_points));
    // Here from < num_points, to > 0 and from < to, so clamping cannot empty the range. With 100
    // points, -5 and 250 become 0 and 100, while a from of 100 has already been refused.
    ZoomRequest request;
    request.ok = true;
    request.from = std::max(0, *from);
    request.to = std::min(num_points, *to);
    return request;
}

}  // namespace analysis_window
