/*
 * Presents messages either in a box that blocks until it is closed, or in a label together with a
 * tinted control. The inline sink tints at most one control at a time and keeps that control's own
 * style sheet to put back later.
 */
#include "dialog_platform/message_sink.h"

#include <QLabel>
#include <QMessageBox>

namespace dialog_platform {

void ModalMessageSink::show(const Message& message) {
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (message.kind == MessageKind::Information) icon = QMessageBox::Information;
    if (message.kind == MessageKind::Error) icon = QMessageBox::Critical;
    constexpr int kShownLines = 15;
    const QStringList lines = message.text.split(QLatin1Char('\n'));
    QString text = message.text;
    // Twenty lines are shown whole; 21 are cut to 15 plus a note of 6 more. The margin avoids a
    // cut that would hardly shorten the box.
    if (lines.size() > kShownLines + 5)
        text = lines.mid(0, kShownLines).join(QLatin1Char('\n')) +
               QStringLiteral("\n... and %1 more lines (Show Details...)").arg(lines.size() - kShownLines);
    QMessageBox box(icon, message.title, text, QMessageBox::Ok, parent_);
    if (!message.details.isEmpty()) box.setDetailedText(message.details);
    else if (text != message.text) box.setDetailedText(message.text);
    box.exec();
}

void InlineMessageSink::show(const Message& message) {
    shown_text_ = message.text;
    if (label_) label_->setText(message.text);
    // A repeated message about the same control skips this, since saving the style again would
    // record the tint as the control's own.
    if (marked_ != message.control) {
        unmark();
        if (message.control) {
            marked_ = message.control;
            marked_style_ = marked_->styleSheet();
            marked_->setStyleSheet(marked_style_ + QStringLiteral("background-color: #ffd6d6;"));
        }
    }
}

void InlineMessageSink::clear() {
    // Only our own message is withdrawn: the label may since show a status someone else wrote.
    if (label_ && !shown_text_.isNull() && label_->text() == shown_text_) label_->clear();
    shown_text_ = QString();
    unmark();
}

void InlineMessageSink::unmark() {
    // The pointer turns null when the control is destroyed, and then there is nothing to restore.
    if (marked_) marked_->setStyleSheet(marked_style_);
    marked_ = nullptr;
    marked_style_.clear();
}

}  // namespace dialog_platform
