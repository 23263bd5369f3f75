#include "platform/linux/app_shell.h"

#include <gtk/gtk.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/account_poller.h"
#include "core/api/warm_up.h"
#include "core/app/app.h"
#include "core/app/config.h"
#include "core/app/overlay_status.h"
#include "core/app/prepare_state.h"
#include "core/app/register_shortcuts.h"
#include "core/app/tray_notice.h"
#include "core/audio/output_muting.h"
#include "core/commands/command_call.h"
#include "core/engine/recording_control.h"
#include "core/settings/settings_store.h"
#include "core/update/update_check.h"
#include "platform/linux/gtk/app_context.h"
#include "platform/linux/gtk/desktop_notifier.h"
#include "platform/linux/gtk/main_thread.h"
#include "platform/linux/gtk/page_bridge.h"
#include "platform/linux/gtk/pill_presence.h"
#include "platform/linux/gtk/render_environment.h"
#include "platform/linux/gtk/tray_icon.h"
#include "platform/linux/gtk/web_windows.h"
#include "platform/linux/pulse/pulse_audio_devices.h"
#include "platform/linux/pulse/pulse_output_mute.h"
#include "platform/linux/session/quit_signals.h"
#include "platform/linux/session/secret_keychain.h"
#include "platform/linux/session/single_instance.h"
#include "platform/linux/session/url_opener.h"
#include "platform/linux/session/xdg_autostart.h"
#include "platform/linux/x11/x11_clipboard.h"
#include "platform/linux/x11/x11_front_window.h"
#include "platform/linux/x11/x11_shortcuts.h"
#include "platform/linux/x11/x11_synthetic_keys.h"

namespace orvale {

namespace {

constexpr const char* kFallbackShortcut = "CommandOrControl+Shift+Space";

// Window requests from any thread, carried out on the main thread.
class ShellWindows final : public WindowControl {
 public:
  explicit ShellWindows(OutputMute& mute) : mute_(mute) {}
  void set_main(GtkWidget* window) { main_ = window; }
  void set_data_dir(std::filesystem::path dir) { data_dir_ = std::move(dir); }

  void show_main_window() override {
    post_to_main([this] {
      if (main_) present_window(main_);
    });
  }
  void quit() override {
    post_to_main([this] { quit_now(); });
  }
  // On the main thread: unmute what the program muted, then end with status 0.
  void quit_now() {
    restore_output_mute(mute_, data_dir_);
    // Tasks on the shared runtime run until the end; nothing is torn down under them.
    std::fflush(nullptr);
    ::_exit(0);
  }

 private:
  OutputMute& mute_;
  GtkWidget* main_ = nullptr;
  std::filesystem::path data_dir_;  // where the record of a muted output is kept
};

// Everything that lives for the whole process. Never destroyed: tasks on the shared runtime
// keep using it until the process ends.
struct Shell {
  Shell(AppConfig configured, std::vector<std::string> private_variables)
      : config(std::move(configured)),
        context(build_context()),
        url_opener(std::move(private_variables)) {}

  AppConfig config;
  AppContext context;
  bool hidden = false;      // --hidden: start in the tray
  bool automation = false;  // --automation: WebDriver may drive the main window

  std::unique_ptr<SingleInstance> instance;
  std::unique_ptr<QuitSignals> quit_signals;

  GioUrlOpener url_opener;
  std::unique_ptr<DesktopNotifier> notifier;
  XdgAutostart launch_at_login = XdgAutostart::for_current_user();
  X11Shortcuts shortcuts{post_to_main};
  X11Clipboard clipboard;
  X11SyntheticKeys keys;
  X11FrontWindow front_window;
  SecretKeychain keychain;
  std::shared_ptr<PulseAudioDevices> audio = std::make_shared<PulseAudioDevices>();
  PulseOutputMute output_mute;
  PageEvents events;
  // The overlay follows the status events its page gets.
  OverlayStatusTap overlay_events{events, [this](bool shown) {
                                    post_to_main([this, shown] {
                                      if (pill) set_pill_state_shown(pill_window(pill), shown);
                                    });
                                  }};
  ShellWindows windows{output_mute};

  PageBridge bridge;
  WebKitWebContext* web_context = nullptr;
  GdkPixbuf* icon = nullptr;
  std::string icon_dir;
  MainWindow main;
  WebKitWebView* pill = nullptr;
  std::unique_ptr<TrayIcon> tray;

  std::unique_ptr<AppState> state;
  std::unique_ptr<App> app;
};

// Writes the window icon where the tray host can read it; the folder, or empty.
std::string write_icon(GdkPixbuf* icon, const std::string& identifier) {
  const auto dir = std::filesystem::path(g_get_user_runtime_dir()) / identifier / "icons";
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  const auto file = dir / (identifier + ".png");
  if (!gdk_pixbuf_save(icon, file.c_str(), "png", nullptr, nullptr)) return {};
  return dir.string();
}

// A close request of the main window: true keeps the window (hidden to the tray).
bool on_main_window_close(Shell& shell) {
  if (!shell.app) {
    shell.windows.quit_now();
    return false;
  }
  App& app = *shell.app;
  const Settings copy = clone_settings(app.state);
  if (!copy.close_to_tray) {
    shell.windows.quit_now();
    return false;
  }
  gtk_widget_hide(shell.main.window);
  if (copy.tray_hint_shown) return true;
  Settings shown = copy;
  shown.tray_hint_shown = true;
  (void)write_settings(app.state, std::move(shown));
  const TrayNotice notice = close_to_tray_notice(copy.ui_language);
  // The service may be slow to answer; the main thread does not wait for it.
  app.runtime.spawn_blocking([&notifier = app.platform.notifier, notice] {
    (void)notifier.notify(notice.title, notice.body);
  });
  return true;
}

void on_tray_menu(Shell& shell, const std::string& id) {
  App& app = *shell.app;
  if (id == "update") {
    (void)spawn_update_check(app, true);
  } else if (id == "show") {
    app.platform.windows.show_main_window();
  } else if (id == "help") {
    (void)app.platform.url_opener.open_url(app.site_url + "/orvale/help");
  } else if (id == "quit") {
    shell.windows.quit_now();
  }
}

Result<std::unique_ptr<TrayIcon>> build_tray(Shell& shell) {
  TrayConfig config{
      .id = "main",
      .icon_dir = shell.icon_dir,
      .icon_name = shell.context.identifier,
      .tooltip = "Orvale — running",
      .items = {{"show", "Open Orvale"}, {"help", "Help"}, {"update", "Check for updates"}, {"quit", "Quit Orvale"}},
      .activate_item = "show",
  };
  return TrayIcon::build(config, [&shell](const std::string& id) { on_tray_menu(shell, id); });
}

// Said before start-up stops: a start at login has no terminal, so standard error alone reaches
// nobody. A notification where the desktop has a service for them, else a message window.
void tell_start_failure(Shell& shell, const std::string& reason) {
  if (shell.notifier->notify(shell.context.product_name, reason)) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             reason.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), shell.context.product_name.c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

Status setup_app(Shell& shell) {
  auto prepared = prepare_app_state();
  if (!prepared) {
    tell_start_failure(shell, prepared.message());
    return prepared.error();
  }
  shell.state = std::move(prepared->state);
  AppState& state = *shell.state;
  const Settings copy = clone_settings(state);

  auto stt = configured_stt_endpoint(shell.config);
  shell.app.reset(new App{
      .state = state,
      .platform = {.shortcuts = shell.shortcuts,
                   .clipboard = shell.clipboard,
                   .keys = shell.keys,
                   .front_window = shell.front_window,
                   .launch_at_login = shell.launch_at_login,
                   .notifier = *shell.notifier,
                   .url_opener = shell.url_opener,
                   .windows = shell.windows,
                   .keychain = shell.keychain,
                   .audio = shell.audio,
                   .output_mute = shell.output_mute,
                   .events = shell.overlay_events},
      .runtime = shared_runtime(),
      .clock = system_clock(),
      .api = default_api_endpoint(),
      .site_url = shell.config.site_host,
      .stt = stt ? stt.value() : SttEndpoint{},
  });
  App& app = *shell.app;
  shell.windows.set_data_dir(state.data_dir);
  // Before anything can record: the sound an earlier run took away and could not give back.
  restore_output_mute_after_crash(shell.output_mute, state.data_dir);
  shell.bridge.set_handler([&app](CommandCall call) { return handle_invoke(app, std::move(call)); });
  g_signal_connect(shell.main.window, "hide",
                   G_CALLBACK(+[](GtkWidget*, gpointer app) { stop_mic_test(*static_cast<App*>(app)); }), &app);

  if (prepared->notice) {
    // The service may be slow to answer; the main thread does not wait for it.
    app.runtime.spawn_blocking([&notifier = app.platform.notifier, title = shell.context.product_name,
                                body = *prepared->notice] { (void)notifier.notify(title, body); });
  }

  if (copy.launch_at_login) (void)app.platform.launch_at_login.enable();

  (void)app.runtime.spawn([ctx = app.account_context(), &state] { poll_account(ctx, state); });

  // A refusal is said on standard error (the program has no other place for it at start-up).
  auto report = [](const Status& refused) { std::fprintf(stderr, "%s\n", refused.message().c_str()); };
  if (auto registered = register_shortcuts(app.platform.shortcuts, copy); !registered) {
    report(registered);
    if (copy.shortcut == "CapsLock") {
      Settings fallback = copy;
      fallback.shortcut = kFallbackShortcut;
      if (auto again = register_shortcuts(app.platform.shortcuts, fallback))
        (void)write_settings(state, std::move(fallback));
      else
        report(again);
    }
  }

  shell.pill = create_pill_window(shell.context, shell.main.view, shell.icon);
  if (shell.pill) shell.events.add_view(shell.pill);

  if (shell.hidden) gtk_widget_hide(shell.main.window);

  (void)app.runtime.spawn([api = app.api] { warm_up_api(api); });
  (void)spawn_update_check(app, false);

  auto tray = build_tray(shell);
  if (!tray) return fail(tray.message());
  shell.tray = std::move(tray.value());
  return {};
}

int stop(const std::string& reason) {
  std::fprintf(stderr, "error while running Orvale: %s\n", reason.c_str());
  return 1;
}

}  // namespace

int run_shell(int argc, char** argv) {
  // Recordings, queue files and settings are the user's alone.
  ::umask(077);
  // Few threads allocate here, and rarely: two malloc arenas rather than one per thread.
  ::mallopt(M_ARENA_MAX, 2);

  // Single instance first: a second launch hands over before anything else starts.
  auto data_dir = resolve_data_dir();
  auto instance_dir = SingleInstance::default_dir(data_dir ? data_dir.value() : std::filesystem::path("/nonexistent"));
  if (!instance_dir) return stop(instance_dir.message());
  auto instance = SingleInstance::acquire(instance_dir.value(), kBundleId);
  if (!instance) return stop(instance.message());
  if (instance->first == SingleInstance::Role::handed_over) return 0;

  // Process-wide: reachable for the whole run, never torn down under the runtime's tasks.
  // Before any thread starts and before GTK and WebKit read it.
  auto private_variables = avoid_gl_display();
  static Shell* const shell = new Shell(load_app_config(), std::move(private_variables));
  shell->instance = std::move(instance->second);
  // A log-out, a service manager's stop or a closed terminal ends the program as the tray's quit does.
  if (auto signals = QuitSignals::install([] { shell->windows.quit_now(); }))
    shell->quit_signals = std::move(signals.value());
  else
    std::fprintf(stderr, "%s\n", signals.message().c_str());
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    shell->hidden = shell->hidden || arg == "--hidden";
    shell->automation = shell->automation || arg == "--automation";
  }

  if (!gtk_init_check(&argc, &argv)) return stop("cannot open the display");
  g_set_prgname(shell->context.identifier.c_str());
  g_set_application_name(shell->context.product_name.c_str());

  shell->icon = icon_pixbuf(shell->context);
  gtk_window_set_default_icon(shell->icon);
  shell->icon_dir = write_icon(shell->icon, shell->context.identifier);
  shell->notifier = std::make_unique<DesktopNotifier>(
      shell->context.product_name,
      shell->icon_dir.empty() ? std::string() : shell->icon_dir + "/" + shell->context.identifier + ".png");
  shell->shortcuts.set_handler([](const ShortcutEvent& event) {
    if (shell->app) on_shortcut_event(*shell->app, event);
  });
  shell->instance->listen(shared_runtime(), [] { shell->windows.show_main_window(); });

  // The main window appears before WebKit starts; a hidden start leaves it to be hidden by the setup.
  shell->main.window = create_main_frame(shell->context, shell->icon, [] { return on_main_window_close(*shell); },
                                         !shell->hidden);
  shell->windows.set_main(shell->main.window);
  shell->web_context = create_web_context(shell->context, shell->automation);
  shell->main.view =
      add_main_view(shell->main.window, shell->context, shell->web_context, shell->bridge, !shell->hidden);
  shell->events.add_view(shell->main.view);

  if (auto setup = setup_app(*shell); !setup) return stop(setup.message());
  gtk_main();
  return 0;
}

}  // namespace orvale
