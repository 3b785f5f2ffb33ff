#pragma once
// Saves the trace graph as it looks on screen: the same size, axes, title and legend, as a PNG
// image (at the screen's pixel density) or an SVG drawing, chosen by the file's suffix.

#include <QString>

namespace analysis_window {

class TraceGraph;

// False with a message naming the file and the problem when it cannot be written.
bool export_graph(const TraceGraph& graph, const QString& path, QString* error);

}  // namespace analysis_window
