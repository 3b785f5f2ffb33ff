#pragma once
// What the "Graph Scaling" fields ask for: the typed "from" and "to" (frames) checked against the
// trace on show. A range that reaches past either end is cut to the trace; a range that cannot be
// shown is refused with a message that says what is wrong and which field holds it.

#include <QString>

namespace analysis_window {

struct ZoomRequest {
    enum class Field { None, From, To };
    bool ok = false;
    int from = 0, to = 0;       // when ok: the range to show, inside 0 .. num_points
    Field field = Field::None;  // when refused: the field to mark, if one is at fault
    QString message;            // when refused: what the user is told
};

ZoomRequest resolve_zoom(const QString& from_text, const QString& to_text, int num_points);

}  // namespace analysis_window
