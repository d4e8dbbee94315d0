#pragma once
// The writing area at the foot of a conversation or thread: mention suggestions, the reply or edit
// banner, and the field box (a growing text field, the attach menu, emoji, GIF and urgent buttons)
// with the send button. Ctrl+Return sends while sending is allowed; Return and Shift+Return are the
// field's own new lines. The draft is kept per user, room and thread. A message longer than the
// service takes is not sent: a sentence under the field says by how much; a paste or drop is cut
// to what fits, and says so.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/NotNull.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/conversation/ComposerAttachments.h"
#include "app/desktop/conversation/ComposerModel.h"
#include "app/desktop/conversation/ComposerState.h"
#include "app/desktop/conversation/ConversationParts.h"
#include "app/desktop/conversation/ReplyChannel.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/look/Color.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;

namespace corvane::app::desktop {

class WrappingText;

enum class ComposerPick { photos, files };

// Asks the user for files (photos: images only) and hands the chosen paths over, or nothing when
// the user cancels (an empty list). The default is a window-modal QFileDialog opened with open().
using ComposerFilePicker =
    std::function<void(QWidget* parent, ComposerPick pick, std::function<void(const QStringList& paths)> chosen)>;
// `folders` (shared by the program's pickers) says where a pick starts and keeps where it came from.
ComposerFilePicker fileDialogPicker(std::shared_ptr<PickerFolders> folders = {});

// Everything a composer needs from outside; shared by every composer of a window.
struct ComposerContext {
  std::shared_ptr<ComposerModel> model = {};
  ComponentContext components;                  // avatars of the suggestions, the GIF sheet's loads
  NotNull<async::Executor> pool;                // photo conversions and file reads
  NotNull<async::TimerSource> timers;           // the GIF search's pause, outliving the composers
  ReplyChannel* replies = nullptr;              // "corvane.chat.replyTo"
  std::shared_ptr<kit::UserDefaults> defaults = {};  // "gifFixtures"
  std::function<kit::MonotonicInstant()> now = {};   // the monotonic clock, spacing the typing signals
  ComposerFilePicker pickFiles = fileDialogPicker();
  PickedFileAccess files = PickedFileAccess::local();
};

class Composer final : public QWidget {
  Q_OBJECT

 public:
  Composer(ComposerContext context, std::string room, std::optional<std::string> threadRoot, QWidget* parent = nullptr);
  ~Composer() override;

  const ComposerState& state() const { return state_; }
  bool canSend() const;
  // Reads the model again: placeholder, whether sending is allowed, the suggestions.
  void refresh();

  // The actions of the controls, callable by tests.
  void send();
  void insertMention(const std::string& user);
  void cancelReplyOrEdit();
  void toggleUrgent();
  void appendEmoji(const std::string& emoji);
  void sendGif(const model::GifRef& gif);
  void choosePhotos();
  void importFiles();
  void photosPicked(const QStringList& paths);
  void filesImported(const QStringList& paths);
  void openEmojiSheet();
  void openGifSheet();

  // The picker sheets while open.
  QDialog* emojiSheet() const { return emojiSheet_; }
  QDialog* gifSheet() const { return gifSheet_; }
  QPlainTextEdit* field() const { return field_; }
  // The sentence under the field: the message is too long, or a paste was cut; empty when none.
  QString lengthNote() const;
  // The users of the suggestion chips shown, in order.
  const std::vector<std::string>& suggestions() const { return suggestions_; }

  // A caption that no photo of its pick carried comes back when the draft is still empty.
  void returnCaption(const std::string& caption);
  // A send the core refused comes back when the draft is still empty.
  void returnRefused(const OutgoingText& sent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  ComposerHost makeHost();
  void fieldEdited();
  // The kept draft arrived: shown unless the user wrote meanwhile.
  void draftArrived(const std::optional<std::string>& stored);
  void takeReplyRequest(const ReplyRequest& request);
  void takeKeyboardBack();
  // Shows the state: the field's text (without echoing it back), banner, buttons and suggestions.
  void showState();
  void showSuggestions();

  ComposerContext context_;
  ComposerState state_;
  bool showingState_ = false;
  bool edited_ = false;
  // A paste or a drop was cut to fit, until the next edit.
  bool pasteCut_ = false;
  std::vector<std::string> suggestions_;

  QScrollArea* chipsArea_;
  QWidget* chipsRow_;
  QHBoxLayout* chipsLayout_;
  QFrame* banner_;
  QLabel* bannerSymbol_;
  WrappingText* bannerTitle_;
  WrappingText* bannerPreview_;
  QFrame* fieldBox_;
  QPlainTextEdit* field_;
  QToolButton* attach_;
  QToolButton* emoji_;
  QToolButton* gif_;
  QToolButton* urgent_;
  QToolButton* send_;
  QLabel* lengthNote_;
  QPointer<QDialog> emojiSheet_;
  QPointer<QDialog> gifSheet_;
  ViewTasks tasks_{context_.components.main};
};

// Makes the composers of the conversation and thread screens.
ComposerFactory composerFactory(ComposerContext context);

}  // namespace corvane::app::desktop
