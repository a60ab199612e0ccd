#pragma once
// File dialogs answered by the test: from a list, in order (an empty path
// cancels; an empty list cancels every further dialog), each request noted.
// Set as the backend before the application starts its dialog thread.

#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "ostrel/app/file_dialog.h"

namespace Ostrel::test {

struct DialogScript {
    std::mutex mutex;
    std::deque<std::filesystem::path> answers;
    std::vector<FileDialogKind> asked;
    std::vector<FileDialogRequest> requests;
};

class ScriptedDialogs final : public FileDialogBackend {
public:
    explicit ScriptedDialogs(std::shared_ptr<DialogScript> script) : script(std::move(script)) {}
    bool start() override { return true; }
    std::filesystem::path run(const FileDialogRequest& request) override {
        std::scoped_lock lock(script->mutex);
        script->asked.push_back(request.kind);
        script->requests.push_back(request);
        if (script->answers.empty()) {
            return {};
        }
        std::filesystem::path answer = script->answers.front();
        script->answers.pop_front();
        return answer;
    }

private:
    std::shared_ptr<DialogScript> script;
};

} // namespace Ostrel::test
