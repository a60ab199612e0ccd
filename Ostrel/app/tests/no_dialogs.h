#pragma once
// A dialog backend for tests of the application without a desktop: it
// starts, so the dialog thread has nothing to report (it would write to
// standard error on its own thread, at no set time, where a test may be
// capturing what the application writes), and every dialog answers that
// nothing was chosen.

#include <filesystem>

#include "ostrel/app/file_dialog.h"

namespace Ostrel::test {

class NoDialogs final : public FileDialogBackend {
public:
    bool start() override { return true; }
    std::filesystem::path run(const FileDialogRequest&) override { return {}; }
};

} // namespace Ostrel::test
