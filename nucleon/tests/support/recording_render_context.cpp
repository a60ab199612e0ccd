#include "recording_render_context.h"

#include "nucleon/base/errors.h"
#include "nucleon/events.h"
#include "nucleon/external_messages.h"
#include "nucleon/message_queue.h"
#include "nucleon/vi.h"
#include "platform/platform.h"
#include "talvex/guest_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace nucleon::recording {

namespace {

// The callbacks get no argument that leads to the record, so they find it here. Not owned.
RenderRecord* g_record = nullptr;

// A guest word where drained messages are written.
constexpr std::uint32_t drain_out = 0x807FFF00u;

} // namespace

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// Takes the mutex itself, and std::mutex is not recursive: code that already holds the lock pushes
// to `log` directly instead.
void RenderRecord::append(std::string entry) {
    std::lock_guard lock(mutex);
    log.push_back(std::move(entry));
    changed.notify_all();
}

void RenderRecord::wait_until(const std::function<bool(const RenderRecord&)>& pred) {
    std::unique_lock lock(mutex);
    // The predicate runs with the mutex held, so it must read the fields directly and not call
    // entries(), append() or locked().
    if (!changed.wait_for(lock, std::chrono::seconds(30), [&] { return pred(*this); })) {
        ADD_FAILURE() << "the render record did not reach the expected state within 30 s";
        throw std::runtime_error("render record wait timed out");
    }
}

std::vector<std::string> RenderRecord::entries(std::initializer_list<const char*> prefixes) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const std::string& e : log) {
        for (const char* p : prefixes) {
            // rfind with position 0 matches only at the start: "msg" finds "msg 0x00000001", "0x"
            // does not. The break keeps an entry that fits two prefixes from appearing twice.
            if (e.rfind(p, 0) == 0) {
                out.push_back(e);
                break;
            }
        }
    }
    return out;
}

// The caller holds the mutex. Each message is written to the guest word at drain_out and read back
// from there before the next one overwrites it.
void RenderRecord::drain_locked(std::uint8_t* memory, std::uint32_t queue) {
    deliver_external_messages(memory);
    while (remove_from_queue(memory, queue, drain_out, false)) {
        log.push_back("msg " + hex(talvex::load_u32(memory, drain_out)));
    }
    changed.notify_all();
}

void RenderRecord::drain(std::uint8_t* memory, std::uint32_t queue) {
    std::lock_guard lock(mutex);
    drain_locked(memory, queue);
}

void RenderRecord::release_first_task() {
    std::lock_guard lock(mutex);
    // The flag stays set, so a release that comes before the task is not lost.
    first_task_released = true;
    changed.notify_all();
}

void RenderRecord::release_task() {
    std::lock_guard lock(mutex);
    // A count rather than a flag, so releases made ahead of their tasks add up.
    ++released_tasks;
    changed.notify_all();
}

class RecordingRenderContext final : public RendererContext {
public:
    explicit RecordingRenderContext(RenderRecord& record) : record_(record) {
        // Copied once: later changes to these two fields in the record do not reach a context that
        // already exists.
        setup_result = record.setup_result;
        chosen_api = record.chosen_api;
    }
    ~RecordingRenderContext() override {
        record_.append("destroyed");
        // append() has let go of the mutex by now, so the hook may lock the record itself.
        if (record_.on_destroy) {
            record_.on_destroy();
        }
    }

    // Read without the mutex, which relies on `valid` being set before the Gfx Thread starts.
    bool valid() const override { return record_.valid; }

    bool update_config(const renderer::GraphicsConfig& old_config, const renderer::GraphicsConfig& new_config) override {
        std::lock_guard lock(record_.mutex);
        // Stored before the answer is worked out, so refused changes are kept as well.
        record_.config_changes.emplace_back(old_config, new_config);
        const bool taken = !(old_config == new_config) && record_.refuse_manual_values.count(new_config.rr_manual_value) == 0;
        record_.log.push_back(taken ? "update_config taken" : "update_config refused");
        record_.changed.notify_all();
        return taken;
    }

    void enable_present_early() override { record_.append("enable_present_early"); }

    void send_dl(const OSTask& task) override {
        std::lock_guard lock(record_.mutex);
        // Draining first puts messages that arrived before this display list ahead of its entry in
        // the log. The mutex is already held, hence drain_locked() and not drain().
        if (record_.drain_queue != 0) {
            record_.drain_locked(record_.rdram, record_.drain_queue);
        }
        record_.tasks.push_back(task);
        record_.log.push_back("send_dl type " + std::to_string(task.type()) + " data " + hex(task.data_ptr()));
        if (record_.on_send_dl) {
            record_.on_send_dl(record_, task);
        }
        record_.changed.notify_all();
    }

    void send_dummy_workload(std::uint32_t framebuffer) override {
        std::lock_guard lock(record_.mutex);
        record_.dummy_framebuffers.push_back(framebuffer);
        record_.log.push_back("dummy " + hex(framebuffer));
        record_.changed.notify_all();
    }

    void update_screen() override {
        // Read before locking, so the record's mutex is not held during the call.
        const ViRegisters registers = get_vi_registers();
        std::lock_guard lock(record_.mutex);
        record_.screens.push_back(registers);
        record_.log.push_back("update_screen origin " + hex(registers.origin));
        record_.changed.notify_all();
    }

    void shutdown() override { record_.append("shutdown"); }

    std::uint32_t get_display_framerate() override {
        return record_.locked([](RenderRecord& r) { return r.display_framerate; });
    }
    float get_resolution_scale() override {
        return record_.locked([](RenderRecord& r) { return r.resolution_scale; });
    }

private:
    RenderRecord& record_;
};

namespace {

std::unique_ptr<RendererContext> create_recording_context(std::uint8_t* rdram, WindowHandle window, bool developer_mode) {
    RenderRecord& r = *g_record;
    {
        std::lock_guard lock(r.mutex);
        // send_dl() drains through this pointer later.
        r.rdram = rdram;
        r.window = window;
        r.developer_mode = developer_mode;
        r.log.push_back(std::string("create on ") + platform::current_thread_name());
    }
    return std::make_unique<RecordingRenderContext>(r);
}

void record_init_tables() {
    g_record->append("init_tables");
}

bool record_run_task(std::uint8_t*, const OSTask* task) {
    RenderRecord& r = *g_record;
    std::unique_lock lock(r.mutex);
    const std::uint32_t type = load_task_word(task, guest_task::type);
    // A task enters run_tasks only after its release, so an empty list means that this is the
    // first. Waiting gives up the mutex, so the test can still read the record.
    if (r.hold_first_task && r.run_tasks.empty()) {
        r.changed.wait(lock, [&] { return r.first_task_released; });
    }
    if (r.hold_every_task) {
        // With two tasks already recorded, the third waits until released_tasks reaches 3. There
        // is no timeout here: without a release the thread stays blocked.
        r.changed.wait(lock, [&] { return r.released_tasks > r.run_tasks.size(); });
    }
    r.run_tasks.push_back(RunTask {task, type, platform::current_thread_name()});
    r.log.push_back("run_task type " + std::to_string(type));
    r.changed.notify_all();
    // Only graphics and audio tasks have a microcode.
    return type == task_type_graphics || type == task_type_audio;
}

void record_error_box(const std::string& text) {
    // In a death test the record is lost with the child process: the box's
    // text goes to standard error, marked, where the parent can match it.
    std::fprintf(stderr, "[error box] %s\n", text.c_str());
    std::fflush(stderr);
}

void record_gfx_init() {
    g_record->append("gfx_init");
}

void record_vi_tick() {
    // Ticks are counted but leave no log entry.
    std::lock_guard lock(g_record->mutex);
    ++g_record->vi_ticks;
    g_record->changed.notify_all();
}

} // namespace

RendererCallbacks renderer_callbacks() {
    return RendererCallbacks {create_recording_context, nullptr};
}

void install(RenderRecord* record) {
    // Set before the callbacks are stored, so one that fires at once finds its record. When
    // uninstalling, the pointer goes first, so the calling threads must have stopped by then.
    g_record = record;
    if (record == nullptr) {
        renderer::store_renderer_callbacks({});
        store_rsp_callbacks({});
        store_error_callbacks({});
        store_event_callbacks({});
        return;
    }
    renderer::store_renderer_callbacks(renderer_callbacks());
    store_rsp_callbacks(RspOperations {record_init_tables, record_run_task});
    store_error_callbacks(ErrorCallbacks {record_error_box});
    store_event_callbacks(EventCallbacks {record_vi_tick, record_gfx_init});
}

} // namespace nucleon::recording
