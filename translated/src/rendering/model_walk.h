#pragma once
// What the model draw routines tell the hierarchy walk about the model they
// walk, so that a broken part tree can be reported by name. Game main thread
// only.

#include <cstdint>

namespace korvalis::rendering {

// The model being walked: its render_record index and model_resource
// address, while a draw routine walks it.
struct WalkedModel {
    std::int32_t id = -1;
    std::uint32_t resource = 0;
};

// Notes the model for the walks that follow until the returned guard ends.
class WalkedModelNote {
public:
    WalkedModelNote(std::int32_t id, std::uint32_t resource);
    ~WalkedModelNote();
    WalkedModelNote(const WalkedModelNote&) = delete;
    WalkedModelNote& operator=(const WalkedModelNote&) = delete;

private:
    WalkedModel previous_;
};

} // namespace korvalis::rendering
