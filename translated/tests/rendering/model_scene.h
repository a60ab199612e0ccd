#pragma once
// A scene for the model routines' tests: the sine table, an identity view,
// the camera at the origin, the frame's display list and vertex budget, the
// prebuilt arena, an instance's transform block, and model and animation
// files (harness/models.h) placed in guest memory and registered in the
// model and animation tables as the resource loader leaves them (the model
// fixed up by the engine base's own fix_model_file, pose angles x 8, pose
// data at the file + 8).

#include "harness/harness.h"
#include "harness/models.h"

#include <cstdint>
#include <string>

namespace rendering_tests {

inline constexpr std::uint32_t instance = 0x80300000u; // a render instance (its block at +0x38)
inline constexpr std::uint32_t model_area = 0x80310000u;
inline constexpr std::uint32_t animation_area = 0x80318000u;
inline constexpr std::uint32_t arena_start = 0x80320000u;
inline constexpr std::uint32_t texture_data = 0x80330000u;
inline constexpr std::int32_t model_id = 7;
inline constexpr std::int32_t animation_id = 3;
inline constexpr std::int32_t frame_vertex_base = 12000;

class ModelSceneTest : public harness::TranslatedTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The scene's words (SetUp writes them; again after loading an image).
    void set_scene();

    std::uint32_t block() const;
    // Places the instance at integer position (x, y, z) with angles (ax, ay, az).
    void place_instance(std::int32_t x, std::int32_t y, std::int32_t z, std::int32_t ax = 0, std::int32_t ay = 0, std::int32_t az = 0);
    // The model as model `id` (loaded, fixed up); returns its model_resource.
    std::uint32_t place_model(const harness::models::ModelFile& file, std::int32_t id = model_id);
    // The animation as animation `id`; returns its pose data.
    std::uint32_t place_animation(const harness::models::AnimationFile& file, std::int32_t id = animation_id);

    // Runs a model routine with the scene pass's arguments.
    harness::Result draw(
        translated_func* routine, std::int32_t animation = -1, std::int32_t frame = 0, std::int32_t lit = 0, std::int32_t id = model_id);

    // The frame's display list so far (lists it calls shown below their
    // G_DL), the lists built in the prebuilt arena, the matrices loaded, the instance's view position, vertex_cursor,
    // the first `transformed` transformed vertices, then the neighbours' trace.
    std::string frame_text(bool follow_dl = true, std::uint32_t transformed = 8);
    std::uint32_t frame_list_start() const;
};

} // namespace rendering_tests
