#pragma once
// A render context for tests: it renders nothing and records every call the
// Gfx Thread makes, in order, into a RenderRecord that the test owns. The
// same record also serves as the RSP operations (the SP Task Thread's task
// runner) and the shell's error box, so one log shows how the threads
// interleave.
//
// The Gfx Thread and the SP Task Thread write the record under its mutex; the
// test reads it with locked() or waits for it with wait_until().

#include "nucleon/graphics_config.h"
#include "nucleon/renderer_context.h"
#include "nucleon/tasks.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace nucleon::recording {

struct RunTask {
    const OSTask* task;
    std::uint32_t type;
    std::string thread_name;
};

struct RenderRecord {
    // ---- How the next context behaves (set before the Gfx Thread starts) ----
    bool valid = true;
    std::uint32_t setup_result = 0;
    std::uint32_t chosen_api = static_cast<std::uint32_t>(GraphicsApi::Vulkan);
    std::uint32_t display_framerate = 60;
    float resolution_scale = 1.0f;
    // update_config answers true when the two configurations differ, except
    // for a new configuration whose rr_manual_value is listed here.
    std::set<std::int32_t> refuse_manual_values;
    // When not 0: every send_dl first delivers the pending external messages
    // and logs what arrived in this guest queue (as "msg 0x..").
    std::uint32_t drain_queue = 0;
    // Runs once when the context is destroyed (on the Gfx Thread).
    std::function<void()> on_destroy;
    // When set, the RSP task runner waits at its first task until
    // release_first_task().
    bool hold_first_task = false;
    // When set, the RSP task runner waits at every task until release_task()
    // has let it through (one task per call, in order).
    bool hold_every_task = false;
    // When set, every send_dl calls it (on the Gfx Thread, with the record
    // locked) after recording the task: the display list is still as the
    // game submitted it.
    std::function<void(RenderRecord&, const OSTask&)> on_send_dl;

    // ---- What the context and the RSP operations saw ----
    std::vector<std::string> log;
    std::uint8_t* rdram = nullptr;
    WindowHandle window {};
    bool developer_mode = false;
    std::vector<OSTask> tasks;
    std::vector<std::uint32_t> dummy_framebuffers;
    std::vector<ViRegisters> screens; // get_vi_registers() inside update_screen
    std::vector<std::pair<renderer::GraphicsConfig, renderer::GraphicsConfig>> config_changes;
    std::vector<RunTask> run_tasks;
    int vi_ticks = 0;

    // Appends to the log.
    void append(std::string entry);
    // Runs `fn` with the record locked.
    template <class Fn>
    auto locked(Fn fn) {
        std::lock_guard lock(mutex);
        return fn(*this);
    }
    // Waits until `pred(record)` holds, evaluated with the record locked.
    // Fails the test (and throws) after 30 s instead of hanging.
    void wait_until(const std::function<bool(const RenderRecord&)>& pred);
    // Log entries that start with one of the prefixes, in order.
    std::vector<std::string> entries(std::initializer_list<const char*> prefixes);
    // Delivers pending external messages and logs each message found in
    // `queue` as "msg 0x..". Only while no other thread delivers.
    void drain(std::uint8_t* rdram, std::uint32_t queue);
    void release_first_task();
    void release_task();

    std::mutex mutex;
    std::condition_variable changed;
    bool first_task_released = false;
    std::size_t released_tasks = 0;

private:
    void drain_locked(std::uint8_t* rdram, std::uint32_t queue);
    friend class RecordingRenderContext;
};

// Installs `record` as the renderer callbacks' factory, the RSP operations, the
// error box and the event callbacks (null: uninstalls). The record must
// outlive every thread that may call it.
void install(RenderRecord* record);

// The renderer callbacks that install() stores, for a runtime start record
// (start_runtime stores the record's tables itself): the recording context
// of the installed record.
RendererCallbacks renderer_callbacks();

// "0x" and eight hex digits.
std::string hex(std::uint32_t value);

} // namespace nucleon::recording
