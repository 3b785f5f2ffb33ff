#pragma once
// Where a window sends validation and error messages. The caller picks the sink: a modal box for a
// command the user waits on, an inline status line for checks that run at every keystroke, and a
// recording sink in tests so they can read what the user would have been told.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include <QLabel>

namespace dialog_platform {

enum class MessageKind { Information, Warning, Error };

struct Message {
    MessageKind kind = MessageKind::Warning;
    QString title;               // caption of a box; inline sinks ignore it
    QString text;
    QPointer<QWidget> control;   // the control the message is about, if any
    QString details = {};        // the long part (every file of a list), behind "Show Details..."
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void show(const Message& message) = 0;
    // Withdraws what an inline sink shows (a later check passed). Boxes have nothing to withdraw.
    virtual void clear() {}
};

// Shows each message in a modal QMessageBox over the given parent. A long message (a summary of
// many files) shows its first lines and keeps the whole text under "Show Details...".
class ModalMessageSink : public MessageSink {
public:
    explicit ModalMessageSink(QWidget* parent) : parent_(parent) {}
    void show(const Message& message) override;

private:
    QPointer<QWidget> parent_;
};

// Shows the latest message in a label (a status line) and tints the offending control until
// clear() is called, so nothing pops up while the user types. clear() leaves the label alone
// when it no longer shows this sink's message.
class InlineMessageSink : public MessageSink {
public:
    explicit InlineMessageSink(QLabel* label) : label_(label) {}
    void show(const Message& message) override;
    void clear() override;
    QWidget* marked() const { return marked_; }  // the control now tinted, if any

private:
    void unmark();
    QPointer<QLabel> label_;
    QPointer<QWidget> marked_;
    QString marked_style_;   // the control's own style sheet, restored by unmark()
    QString shown_text_;     // the message this sink put in the label; null when none
};

// Keeps every message; for tests.
class RecordingMessageSink : public MessageSink {
public:
    void show(const Message& message) override { messages.push_back(message); }
    void clear() override { ++clears; }
    std::vector<Message> messages;
    int clears = 0;
};

}  // namespace dialog_platform
