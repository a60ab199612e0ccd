// The file dialogs over GTK 3's file chooser. Everything here runs on the
// dialog thread, the only thread that touches GTK.

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ostrel/app/file_dialog.h"

namespace Ostrel {

namespace {

// One chooser being answered by the hook.
struct Answering {
    GtkWidget* dialog = nullptr;
    FileDialogKind kind = FileDialogKind::OpenFile;
    std::function<std::optional<std::filesystem::path>(const test_hooks::ShownChooser&)> answer;
    std::string expected; // the path chosen, once it is set in the chooser
    guint idle = 0;     // the pending answer, once the chooser is mapped
    guint fallback = 0;
    bool answered = false;
};

// What GTK holds of the chooser's filters: names and glob patterns.
std::vector<FileDialogFilter> shownFilters(GtkFileChooser* chooser) {
    std::vector<FileDialogFilter> filters;
    GSList* list = gtk_file_chooser_list_filters(chooser);
    for (GSList* node = list; node != nullptr; node = node->next) {
        GVariant* variant = gtk_file_filter_to_gvariant(GTK_FILE_FILTER(node->data));
        const gchar* name = nullptr;
        GVariantIter* rules = nullptr;
        g_variant_get(variant, "(&sa(us))", &name, &rules);
        FileDialogFilter filter;
        filter.name = name != nullptr ? name : "";
        guint32 type = 0;
        const gchar* rule = nullptr;
        while (g_variant_iter_loop(rules, "(u&s)", &type, &rule)) {
            if (type == 0) {
                filter.patterns.emplace_back(rule);
            }
        }
        g_variant_iter_free(rules);
        g_variant_unref(variant);
        filters.push_back(std::move(filter));
    }
    g_slist_free(list);
    return filters;
}

void respond(Answering* answering, gint response) {
    if (answering->answered) {
        return;
    }
    answering->answered = true;
    if (answering->fallback != 0) {
        g_source_remove(answering->fallback);
        answering->fallback = 0;
    }
    gtk_dialog_response(GTK_DIALOG(answering->dialog), response);
}

// The chooser shows the chosen path: accept it.
void acceptWhenSelected(Answering* answering) {
    gchar* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(answering->dialog));
    const bool selected = current != nullptr && answering->expected == current;
    g_free(current);
    if (selected) {
        respond(answering, GTK_RESPONSE_ACCEPT);
    }
}

void onSelectionChanged(GtkFileChooser*, gpointer data) {
    acceptWhenSelected(static_cast<Answering*>(data));
}

// The chooser loads folders in the background; if the selection never shows,
// accept what it has after a while rather than hang.
gboolean onFallback(gpointer data) {
    auto* answering = static_cast<Answering*>(data);
    answering->fallback = 0;
    respond(answering, GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
}

gboolean onSaveStillOpen(gpointer data) {
    auto* answering = static_cast<Answering*>(data);
    gtk_dialog_response(GTK_DIALOG(answering->dialog), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_CONTINUE;
}

gboolean answerChooser(gpointer data) {
    auto* answering = static_cast<Answering*>(data);
    answering->idle = 0;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(answering->dialog);
    test_hooks::ShownChooser shown;
    shown.kind = answering->kind;
    const gchar* title = gtk_window_get_title(GTK_WINDOW(answering->dialog));
    shown.title = title != nullptr ? title : "";
    shown.filters = shownFilters(chooser);
    const std::optional<std::filesystem::path> choice = answering->answer(shown);
    if (!choice) {
        respond(answering, GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    answering->expected = choice->string();
    if (answering->kind == FileDialogKind::SaveFile) {
        gtk_file_chooser_set_current_folder(chooser, choice->parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, choice->filename().c_str());
        respond(answering, GTK_RESPONSE_ACCEPT);
        // The save chooser checks the name in the background before it
        // answers, and a check that the folder still loading cancels never
        // answers: ask again until the dialog has ended.
        answering->fallback = g_timeout_add(1000, onSaveStillOpen, answering);
        return G_SOURCE_REMOVE;
    }
    g_signal_connect(chooser, "selection-changed", G_CALLBACK(onSelectionChanged), answering);
    answering->fallback = g_timeout_add(5000, onFallback, answering);
    gtk_file_chooser_set_filename(chooser, answering->expected.c_str());
    acceptWhenSelected(answering);
    return G_SOURCE_REMOVE;
}

void onMapped(GtkWidget*, gpointer data) {
    auto* answering = static_cast<Answering*>(data);
    if (answering->idle == 0 && !answering->answered) {
        answering->idle = g_idle_add(answerChooser, answering);
    }
}

// A key press can move the chooser's focus to a widget it shows at that
// moment (a typed "/" or "~", or Ctrl+L, moves it to the location entry),
// which GTK realizes only at the window's next layout; GTK runs every event
// that is already waiting before that layout, and it refuses each one that
// reaches a focus widget not yet realized (a Gtk-CRITICAL line, and the
// keystroke is lost). Keys that arrive together (synthetic input, a remote
// desktop, or any moment the dialog's thread fell behind) lost a typed path
// that way. The focus widget is realized before the key reaches
// it: GTK allocates its place at the layout as it would have.
gboolean realizeFocusForKey(GtkWidget* window, GdkEventKey*, gpointer) {
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus != nullptr && gtk_widget_get_visible(focus) && !gtk_widget_get_realized(focus)) {
        gtk_widget_realize(focus);
    }
    return FALSE;
}

// ---- The backend ------------------------------------------------------------------------

class GtkFileDialogBackend final : public FileDialogBackend {
public:
    bool start() override { return gtk_init_check(nullptr, nullptr) != FALSE; }

    std::filesystem::path run(const FileDialogRequest& request) override {
        std::vector<std::filesystem::path> chosen = runChooser(request);
        return chosen.empty() ? std::filesystem::path() : chosen.front();
    }

    std::vector<std::filesystem::path> runMultiple(const FileDialogRequest& request) override { return runChooser(request); }

private:
    std::vector<std::filesystem::path> runChooser(const FileDialogRequest& request) {
        GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
        const char* title = "Open File";
        const char* accept = "_Open";
        if (request.kind == FileDialogKind::OpenFiles) {
            title = "Open Files";
        } else if (request.kind == FileDialogKind::SaveFile) {
            action = GTK_FILE_CHOOSER_ACTION_SAVE;
            title = "Save File";
            accept = "_Save";
        } else if (request.kind == FileDialogKind::PickDirectory) {
            action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
            title = "Select Folder";
            accept = "_Select";
        }
        GtkWidget* dialog =
            gtk_file_chooser_dialog_new(title, nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        if (request.kind == FileDialogKind::SaveFile) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        }
        if (request.kind == FileDialogKind::OpenFiles) {
            gtk_file_chooser_set_select_multiple(chooser, TRUE);
        }
        for (const FileDialogFilter& filter : request.filters) {
            GtkFileFilter* native = gtk_file_filter_new();
            gtk_file_filter_set_name(native, filter.name.c_str());
            for (const std::string& pattern : filter.patterns) {
                gtk_file_filter_add_pattern(native, pattern.c_str());
            }
            gtk_file_chooser_add_filter(chooser, native);
        }

        // Before the window's own handler passes the key to the focus.
        g_signal_connect(dialog, "key-press-event", G_CALLBACK(realizeFocusForKey), nullptr);
        g_signal_connect(dialog, "key-release-event", G_CALLBACK(realizeFocusForKey), nullptr);

        Answering answering;
        answering.dialog = dialog;
        answering.kind = request.kind;
        answering.answer = test_hooks::fileChooserAnswer();
        if (answering.answer) {
            g_signal_connect(dialog, "map", G_CALLBACK(onMapped), &answering);
        }

        std::vector<std::filesystem::path> result;
        if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
            GSList* names = gtk_file_chooser_get_filenames(chooser);
            for (GSList* node = names; node != nullptr; node = node->next) {
                result.emplace_back(static_cast<const gchar*>(node->data));
            }
            g_slist_free_full(names, g_free);
        }
        // Nothing may run with `answering` once it is gone.
        for (guint* source : {&answering.idle, &answering.fallback}) {
            if (*source != 0) {
                g_source_remove(*source);
            }
        }
        gtk_widget_destroy(dialog);
        // Let the window go from the screen before the thread waits again.
        while (gtk_events_pending()) {
            gtk_main_iteration();
        }
        return result;
    }
};

} // namespace

std::unique_ptr<FileDialogBackend> makeSystemFileDialogBackend() {
    return std::make_unique<GtkFileDialogBackend>();
}

void prepareFileDialogProcess() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') {
        return;
    }
    // Where the session's bus listens when the environment does not name it.
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    if (runtime != nullptr && runtime[0] != '\0' && std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error)) {
        return;
    }
    setenv("GSETTINGS_BACKEND", "memory", 0);
    setenv("NO_AT_BRIDGE", "1", 0);
}

} // namespace Ostrel
