#pragma once
// Opening an attachment from a conversation or thread: its bytes from the model, written into a
// fresh private folder, its picture read by the model off the main thread, shown in the in-app
// preview over the screen that asked.
#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/async/Task.h"
#include "app/desktop/conversation/AttachmentPreviews.h"
#include "app/desktop/conversation/ConversationScreenModel.h"
#include "app/desktop/conversation/FilePreviewDialog.h"

namespace corvane::app::desktop {

// What becomes of a failure: the model's error banner, or nothing.
enum class PreviewFailures { report, silent };

// Not tied to the screen: it runs to its end when the screen has gone, and then shows no preview
// (its file is removed at once). `opened` hears of the preview while `over` exists. A failed
// download or write shows no preview.
async::Task<void> openAttachmentPreview(std::shared_ptr<ConversationScreenModel> model, std::string room,
                                        model::FileRef file, AttachmentPreviews previews, QPointer<QWidget> over,
                                        PreviewFailures failures, std::function<void(FilePreviewDialog*)> opened);

}  // namespace corvane::app::desktop
