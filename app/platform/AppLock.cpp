#include "app/platform/AppLock.h"

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app/async/Callback.h"

namespace corvane::app::platform {

namespace {

// The login name of the user running the application; nothing when the system has no entry.
std::optional<std::string> currentLoginName() {
  long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_name == nullptr) return std::nullopt;
  return std::string(found->pw_name);
}

// pam_start for the current user, in the given stack folder or the system's.
int startOwnerTransaction(const std::optional<std::filesystem::path>& folder, const std::string& user,
                          const pam_conv* conversation, pam_handle_t** handle) {
  const std::string service(AppLock::serviceName);
  if (folder) return pam_start_confdir(service.c_str(), user.c_str(), conversation, folder->c_str(), handle);
  return pam_start(service.c_str(), user.c_str(), conversation, handle);
}

// Shared by the waiting task, the PAM thread and the prompt's jobs on the main thread.
struct OwnerCheckState {
  std::string reason;
  std::weak_ptr<OwnerPasswordPrompt> prompt;  // held strongly only on the main thread
  async::Executor* mainThread = nullptr;

  std::mutex mutex;
  std::condition_variable changed;
  bool promptOpen = false;
  std::optional<std::optional<secure::SecretBuffer>> answer;  // set once the open prompt answered
  bool userCancelled = false;
  bool systemCancelled = false;

  // The caller stopped waiting: wake the PAM thread and close the prompt if it is open.
  void cancelBySystem(const std::shared_ptr<OwnerCheckState>& self) {
    bool closePrompt = false;
    {
      std::lock_guard lock(mutex);
      if (systemCancelled) return;
      systemCancelled = true;
      closePrompt = std::exchange(promptOpen, false);
    }
    changed.notify_all();
    if (closePrompt) {
      mainThread->post([self] {
        if (auto shown = self->prompt.lock()) shown->close();
      });
    }
  }

  // The question can no longer be asked: the PAM thread stops waiting, as for a cancellation.
  void abandon() {
    {
      std::lock_guard lock(mutex);
      systemCancelled = true;
      promptOpen = false;
    }
    changed.notify_all();
  }

  void takeAnswer(std::optional<secure::SecretBuffer> typed) {
    {
      std::lock_guard lock(mutex);
      if (!promptOpen) return;  // closed meanwhile, or answered already
      promptOpen = false;
      answer.emplace(std::move(typed));
    }
    changed.notify_all();
  }
};

// One question on the main thread. A job that is dropped without running (the main thread's
// executor went away) counts as the caller's cancellation, so the PAM thread never waits forever.
struct OwnerPromptJob {
  std::shared_ptr<OwnerCheckState> state;
  OwnerPasswordRequest request;
  bool ran = false;

  OwnerPromptJob(std::shared_ptr<OwnerCheckState> s, OwnerPasswordRequest r)
      : state(std::move(s)), request(std::move(r)) {}
  OwnerPromptJob(const OwnerPromptJob&) = delete;
  OwnerPromptJob& operator=(const OwnerPromptJob&) = delete;
  ~OwnerPromptJob() {
    if (!ran) state->abandon();
  }

  void run() {
    ran = true;
    {
      std::lock_guard lock(state->mutex);
      if (!state->promptOpen) return;  // cancelled before the prompt could open
    }
    auto shown = state->prompt.lock();
    if (!shown) {
      state->cancelBySystem(state);
      return;
    }
    std::weak_ptr<OwnerCheckState> weak = state;
    shown->ask(request, [weak](std::optional<secure::SecretBuffer> typed) {
      if (auto alive = weak.lock()) alive->takeAnswer(std::move(typed));
    });
  }
};

// Asks the prompt on the main thread and waits for its answer; nothing for Cancel (noted as the
// user's) or when the caller stopped waiting.
std::optional<secure::SecretBuffer> askOwner(const std::shared_ptr<OwnerCheckState>& state, const char* message,
                                          bool echo) {
  {
    std::lock_guard lock(state->mutex);
    if (state->systemCancelled) return std::nullopt;
    state->answer.reset();
    state->promptOpen = true;
  }
  auto job = std::make_unique<OwnerPromptJob>(state, OwnerPasswordRequest{state->reason, message ? message : "", echo});
  state->mainThread->post([job = std::move(job)]() mutable { job->run(); });
  std::unique_lock lock(state->mutex);
  state->changed.wait(lock, [&] { return state->answer.has_value() || state->systemCancelled; });
  if (state->systemCancelled || !state->answer) return std::nullopt;
  std::optional<secure::SecretBuffer> typed = std::move(*state->answer);
  state->answer.reset();
  if (!typed) state->userCancelled = true;
  return typed;
}

void freeOwnerResponses(pam_response* responses, int count) {
  if (responses == nullptr) return;
  for (int i = 0; i < count; ++i) {
    if (responses[i].resp != nullptr) {
      explicit_bzero(responses[i].resp, std::strlen(responses[i].resp));
      std::free(responses[i].resp);
    }
  }
  std::free(responses);
}

// PAM's conversation: prompts go to the owner's prompt, messages are passed on as they are. The
// answers are malloc'd copies that PAM frees (and wipes).
int ownerConversation(int count, const pam_message** messages, pam_response** responses, void* data) {
  if (count <= 0 || count > PAM_MAX_NUM_MSG || messages == nullptr || responses == nullptr) return PAM_CONV_ERR;
  auto& state = *static_cast<std::shared_ptr<OwnerCheckState>*>(data);
  auto* answers = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
  if (answers == nullptr) return PAM_BUF_ERR;
  for (int i = 0; i < count; ++i) {
    const pam_message* message = messages[i];
    switch (message->msg_style) {
      case PAM_PROMPT_ECHO_OFF:
      case PAM_PROMPT_ECHO_ON: {
        std::optional<secure::SecretBuffer> typed = askOwner(state, message->msg, message->msg_style == PAM_PROMPT_ECHO_ON);
        if (!typed) {
          freeOwnerResponses(answers, count);
          return PAM_CONV_ERR;
        }
        auto* copy = static_cast<char*>(std::malloc(typed->size() + 1));
        if (copy == nullptr) {
          freeOwnerResponses(answers, count);
          return PAM_BUF_ERR;
        }
        if (!typed->empty()) std::memcpy(copy, typed->data(), typed->size());
        copy[typed->size()] = '\0';
        answers[i].resp = copy;
        break;
      }
      case PAM_ERROR_MSG:
      case PAM_TEXT_INFO: {
        std::string text = message->msg ? message->msg : "";
        const bool isError = message->msg_style == PAM_ERROR_MSG;
        state->mainThread->post([state, text = std::move(text), isError] {
          if (auto shown = state->prompt.lock()) shown->inform(state->reason, text, isError);
        });
        break;
      }
      default:
        freeOwnerResponses(answers, count);
        return PAM_CONV_ERR;
    }
  }
  *responses = answers;
  return PAM_SUCCESS;
}

AppLockError::Kind kindOfOwnerFailure(int status) {
  switch (status) {
    case PAM_ABORT:
    case PAM_AUTHINFO_UNAVAIL:
    case PAM_USER_UNKNOWN:
    case PAM_MODULE_UNKNOWN:
    case PAM_SERVICE_ERR:
    case PAM_SYMBOL_ERR:
    case PAM_OPEN_ERR:
      return AppLockError::Kind::notAvailable;
    default:
      return AppLockError::Kind::failed;
  }
}

// One whole transaction, on the PAM thread: true, or the AppLockError to throw.
std::variant<bool, AppLockError> runOwnerCheck(std::shared_ptr<OwnerCheckState> state,
                                               std::optional<std::filesystem::path> folder) {
  const std::optional<std::string> user = currentLoginName();
  if (!user) return AppLockError(AppLockError::Kind::notAvailable, PAM_USER_UNKNOWN, pam_strerror(nullptr, PAM_USER_UNKNOWN));
  const pam_conv conversation{ownerConversation, &state};
  pam_handle_t* handle = nullptr;
  const int started = startOwnerTransaction(folder, *user, &conversation, &handle);
  if (started != PAM_SUCCESS) {
    std::string text = pam_strerror(handle, started);
    if (handle != nullptr) pam_end(handle, started);
    return AppLockError(AppLockError::Kind::notAvailable, started, std::move(text));
  }
  const int status = pam_authenticate(handle, 0);
  std::string text = pam_strerror(handle, status);
  pam_end(handle, status);
  std::lock_guard lock(state->mutex);
  if (state->systemCancelled) return AppLockError(AppLockError::Kind::systemCancel, status, std::move(text));
  if (state->userCancelled) return AppLockError(AppLockError::Kind::cancelled, status, std::move(text));
  if (status == PAM_SUCCESS) return true;
  return AppLockError(kindOfOwnerFailure(status), status, std::move(text));
}

}  // namespace

bool AppLock::isAvailable(const std::optional<std::filesystem::path>& pamConfigFolder) {
  const std::optional<std::string> user = currentLoginName();
  if (!user) return false;
  // Nothing is asked while the transaction only starts.
  const pam_conv conversation{[](int, const pam_message**, pam_response**, void*) { return PAM_CONV_ERR; }, nullptr};
  pam_handle_t* handle = nullptr;
  const int started = startOwnerTransaction(pamConfigFolder, *user, &conversation, &handle);
  if (handle != nullptr) pam_end(handle, started);
  return started == PAM_SUCCESS;
}

async::Task<bool> AppLock::unlock(std::string reason, AppLockSetup setup) {
  if (!setup.prompt || setup.mainThread == nullptr) {
    throw std::invalid_argument("the owner check needs a prompt and the main thread");
  }
  auto state = std::make_shared<OwnerCheckState>();
  state->reason = std::move(reason);
  state->prompt = setup.prompt;
  state->mainThread = setup.mainThread;
  auto folder = setup.pamConfigFolder;
  auto begin = [state, folder](async::Completion<bool> done) {
    done.onCancel([state] { state->cancelBySystem(state); });
    std::thread([state, folder, done] {
      std::variant<bool, AppLockError> outcome = [&]() -> std::variant<bool, AppLockError> {
        try {
          return runOwnerCheck(state, folder);
        } catch (const std::exception& error) {
          return AppLockError(AppLockError::Kind::failed, PAM_SYSTEM_ERR, error.what());
        }
      }();
      if (auto* confirmed = std::get_if<bool>(&outcome)) {
        done.resolve(*confirmed);
      } else {
        done.fail(std::get<AppLockError>(std::move(outcome)));
      }
    }).detach();
  };
  const bool confirmed = co_await async::callback<bool>(std::move(begin));
  co_return confirmed;
}

}  // namespace corvane::app::platform
