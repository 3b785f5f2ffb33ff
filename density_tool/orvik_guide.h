#pragma once
// The guide's section on Orvik, built into the program so Help shows the text that matches it.

#include <QString>

class QWidget;

// The part of a Markdown text from the heading line that starts with heading up to the next
// heading of the same or a higher level; empty when there is no such heading.
QString markdown_section(const QString& markdown, const QString& heading);

// Opens (or raises) a window beside parent showing the guide to Orvik; returns it.
QWidget* show_orvik_guide(QWidget* parent);
