// Stands in for the attachment opening that the sending operations bring; removed when they come.
#include "app/bridge/SessionRecords.h"
#include "app/model/AppModel.h"

namespace corvane::app::model {

namespace {

async::Task<kit::Bytes> runOpenFilePending(std::shared_ptr<bridge::ChatSessionProtocol> session, std::string room,
                                           FileRef file) {
  if (!session) throw bridge::NativeError::state("Not open");
  co_return co_await session->downloadFile(std::move(room), file.json());
}

}  // namespace

async::Task<kit::Bytes> AppModel::openFile(std::string room, FileRef file) {
  return runOpenFilePending(session_, std::move(room), std::move(file));
}

}  // namespace corvane::app::model
