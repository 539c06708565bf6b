// The window backend on GTK 3 and WebKitGTK 4.1: the only file of the program that includes them.
// Every GTK and WebKit call runs on the main thread; replies and events made on other threads reach
// it through one queue, drained in order on the main loop.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "shell/page_api_script.h"
#include "shell/shell_calls.h"
#include "shell/window_shell.h"
#include "views/json_text.h"
#include "views/view_json.h"

namespace corvanel::shell {

namespace {

constexpr const char* kScheme = "corvanel";
constexpr const char* kOrigin = "corvanel://localhost";
constexpr const char* kChannel = "corvanel";

// Replies and events use the program's one JSON writer; it fails for none of these values.
template <typename Json>
std::string compact(const Json& value) {
  Result<std::string> text = compact_json(value);
  return text.ok() ? std::move(text).value() : "null";
}

// Closures carried to the main loop from any thread, run in the order they were posted.
class MainQueue {
 public:
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
  }

 private:
  static gboolean drain(gpointer data) {
    auto* self = static_cast<MainQueue*>(data);
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(self->mutex_);
      batch.swap(self->tasks_);
      self->scheduled_ = false;
    }
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
  }

  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
};

bool is_page_uri(const char* uri) {
  if (!uri) return false;
  const std::string text = uri;
  const std::string origin = kOrigin;
  return text == origin || text.rfind(origin + "/", 0) == 0;
}

struct Window;

// Sends "progress" (or any event) to the page's listeners through the main-loop queue.
class WindowAppHandle : public AppHandle {
 public:
  explicit WindowAppHandle(Window& window) : window_(window) {}
  Status emit(std::string_view name, ProgressPayload payload) override;

 private:
  Window& window_;
};

class WindowContext : public ShellContext {
 public:
  explicit WindowContext(Window& window) : app_(window) {}
  AppHandle& app_handle() override { return app_; }

 private:
  WindowAppHandle app_;
};

struct Window {
  Window(ShellSettings s, WindowShellOptions o, HandlerFactory f)
      : settings(std::move(s)), options(std::move(o)), make_handler(std::move(f)) {}
  ShellSettings settings;
  WindowShellOptions options;
  HandlerFactory make_handler;
  CommandHandler handler;
  MainQueue queue;
  WindowContext context{*this};
  GtkApplication* app = nullptr;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  // A file or folder chooser is shown; only one at a time (main thread only).
  bool chooser_shown = false;
};

Status WindowAppHandle::emit(std::string_view name, ProgressPayload payload) {
  std::string script = event_delivery_script(name, compact(to_json(std::move(payload))));
  Window& window = window_;
  window.queue.post([&window, script = std::move(script)] {
    if (!window.view) return;
    webkit_web_view_evaluate_javascript(window.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
  return ok_status();
}

// The reply of one page call: settled once, on the main loop, after every event posted before it.
class ScriptReplyResponder : public Responder {
 public:
  // `js` is the context of the page's message, which makes the reply's value.
  ScriptReplyResponder(Window& window, WebKitScriptMessageReply* reply, JSCContext* js)
      : window_(window), reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
  ~ScriptReplyResponder() override {
    if (!reply_) return;
    // Unanswered: the reply is released on the main thread, which settles the page's promise with
    // no answer.
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    JSCContext* js = js_;
    window_.queue.post([reply, js] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }
  void resolve(std::string json_text) override { send(true, std::move(json_text)); }
  void reject(std::string error_text) override { send(false, std::move(error_text)); }

 private:
  // The text is moved to the main loop, where the page's context reads it in place into its own
  // string (the context converts the bytes at once and keeps no hold on them).
  void send(bool ok, std::string text) {
    WebKitScriptMessageReply* reply = std::exchange(reply_, nullptr);
    if (!reply) return;
    JSCContext* js = js_;
    window_.queue.post([reply, js, ok, text = std::move(text)] {
      GBytes* bytes = g_bytes_new_static(text.data(), text.size());
      JSCValue* string = jsc_value_new_string_from_bytes(js, bytes);
      g_bytes_unref(bytes);
      JSCValue* value = string;
      if (!ok) {
        value = jsc_value_new_object(js, nullptr, nullptr);
        jsc_value_object_set_property(value, kReplyErrorMember, string);
        g_object_unref(string);
      }
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  }

  Window& window_;
  WebKitScriptMessageReply* reply_;
  JSCContext* js_;
};

// ---- the file and folder chooser ----

// "*.[mM][cC][wW][oO][rR][lL][dD]": GTK 3's patterns match case-sensitively.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(c));
      pattern += static_cast<char>(g_ascii_toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

struct ChooserState {
  Window& window;
  std::unique_ptr<Responder> responder;
};

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
  state->window.chooser_shown = false;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (path) {
      state->responder->resolve(compact(nlohmann::json(std::string(path))));
      g_free(path);
    } else {
      state->responder->reject("the chosen item is not a local file");
    }
  } else {
    state->responder->resolve("null");
  }
  g_object_unref(dialog);
}

void open_chooser(Window& window, const nlohmann::json& options, std::unique_ptr<Responder> responder) {
  // A second chooser over the first would leave both modal at once, undrawn and deaf to the
  // keyboard; a second request (a double click) is answered as a cancelled choice.
  if (window.chooser_shown) {
    responder->resolve("null");
    return;
  }
  if (!options.is_object()) {
    responder->reject("the chooser's options must be an object");
    return;
  }
  const bool directory = options.contains("directory") && options["directory"] == true;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      directory ? "Choose a folder" : "Choose a file", GTK_WINDOW(window.window),
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  if (!directory && options.contains("filters")) {
    const nlohmann::json& filters = options["filters"];
    if (!filters.is_array()) {
      g_object_unref(chooser);
      responder->reject("the chooser's filters must be a list");
      return;
    }
    for (const nlohmann::json& f : filters) {
      if (!f.is_object() || !f.contains("extensions") || !f["extensions"].is_array()) {
        g_object_unref(chooser);
        responder->reject("each chooser filter needs a name and a list of extensions");
        return;
      }
      GtkFileFilter* filter = gtk_file_filter_new();
      if (f.contains("name") && f["name"].is_string()) {
        gtk_file_filter_set_name(filter, f["name"].get<std::string>().c_str());
      }
      for (const nlohmann::json& ext : f["extensions"]) {
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, any_case_pattern(ext.get<std::string>()).c_str());
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
    }
  }
  auto* state = new ChooserState{window, std::move(responder)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_chooser_response), state);
  window.chooser_shown = true;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// ---- calls from the page ----

void run_shell_call(Window& window, const std::string& name, const nlohmann::json& args,
                    std::unique_ptr<Responder> responder) {
  if (shell_call_rule(name, window.settings.window.label) != ShellCallRule::Granted) {
    responder->reject(not_allowed_text(name));
    return;
  }
  if (name == kOpenDialogCall) {
    open_chooser(window, args, std::move(responder));
    return;
  }
  // Listening happens in the page's script; the shell only has to allow it.
  responder->resolve("null");
}

gboolean on_page_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
  Window& window = *static_cast<Window*>(data);
  auto responder = std::make_unique<ScriptReplyResponder>(window, reply, jsc_value_get_context(message));
  if (!window.view || !is_page_uri(webkit_web_view_get_uri(window.view))) {
    responder->reject("calls are only taken from the program's own page");
    return TRUE;
  }
  gchar* text = jsc_value_to_json(message, 0);
  nlohmann::json parsed = nlohmann::json::parse(text ? text : "", nullptr, false);
  g_free(text);
  if (!parsed.is_object() || !parsed.contains("name") || !parsed["name"].is_string()) {
    responder->reject("the call could not be read");
    return TRUE;
  }
  std::string name = parsed["name"].get<std::string>();
  nlohmann::json args = parsed.contains("args") ? std::move(parsed["args"]) : nlohmann::json::object();
  if (shell_call_rule(name, window.settings.window.label) != ShellCallRule::NotShellCall) {
    run_shell_call(window, name, args, std::move(responder));
    return TRUE;
  }
  CommandCall call{name, std::move(args), std::move(responder)};
  if (!window.handler || !window.handler(call)) call.responder->reject(not_found_text(name));
  return TRUE;
}

// ---- page files ----

void on_page_request(WebKitURISchemeRequest* request, gpointer data) {
  Window& window = *static_cast<Window*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<PageResponse> page;
  if (is_page_uri(uri)) {
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    page = answer_page_request(window.settings.page_files, path ? path : "");
  }
  if (!page) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not a page of the program", uri);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gint64 size = static_cast<gint64>(page->body.size());
  auto* body = new std::string(std::move(page->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, page->content_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// ---- the web view ----

// The view shows the program's page and nothing else: links, dropped files and new windows open
// nothing, and answers the view cannot show are not downloaded.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (is_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The page zooms itself; the view's own zoom stays at 1.
void on_zoom_changed(WebKitWebView* view, GParamSpec*, gpointer) {
  if (webkit_web_view_get_zoom_level(view) != 1.0) webkit_web_view_set_zoom_level(view, 1.0);
}

// Closing the window ends the event loop at once: the window is hidden, not torn down, since the
// process ends right after the loop and tearing down the web view would only delay that.
void end_event_loop(Window& window) {
  if (window.window) gtk_widget_hide(window.window);
  g_application_quit(G_APPLICATION(window.app));
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<Window*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  Window& window = *static_cast<Window*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, window.settings.product_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &window);
}

WebKitWebContext* make_web_context(Window& window) {
  const std::string data_dir = window.options.website_data_folder.string();
  const std::string cache_dir = (window.options.website_data_folder / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, kScheme, on_page_request, &window, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);
  if (window.options.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &window);
  }
  return context;
}

WebKitUserContentManager* make_content_manager(Window& window) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  const std::string source(page_api_script());
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kChannel, nullptr);
  g_signal_connect(manager, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                   G_CALLBACK(on_page_message), &window);
  return manager;
}

void set_window_icon(GtkWindow* gtk_window, std::span<const uint8_t> png) {
  if (png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_icon(gtk_window, icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

void on_activate(GtkApplication* app, gpointer data) {
  Window& window = *static_cast<Window*>(data);
  if (window.window) {
    gtk_window_present(GTK_WINDOW(window.window));
    return;
  }
  WebKitWebContext* context = make_web_context(window);
  WebKitUserContentManager* manager = make_content_manager(window);
  window.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                             manager, "is-controlled-by-automation",
                                             window.options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  g_object_unref(context);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(window.view, "notify::zoom-level", G_CALLBACK(on_zoom_changed), nullptr);
  // The page's window.close() and an automation session's "close window" close the window too.
  g_signal_connect(window.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                     end_event_loop(*static_cast<Window*>(data));
                   }),
                   &window);
  window.handler = window.make_handler(window.context);

  const WindowSettings& ws = window.settings.window;
  window.window = gtk_application_window_new(app);
  GtkWindow* gtk_window = GTK_WINDOW(window.window);
  gtk_window_set_title(gtk_window, ws.title.c_str());
  gtk_window_set_default_size(gtk_window, static_cast<gint>(ws.width), static_cast<gint>(ws.height));
  GdkGeometry limits{};
  limits.min_width = static_cast<gint>(ws.min_width);
  limits.min_height = static_cast<gint>(ws.min_height);
  gtk_window_set_geometry_hints(gtk_window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  set_window_icon(gtk_window, window.settings.icon_png);
  g_signal_connect(window.window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     end_event_loop(*static_cast<Window*>(data));
                     return TRUE;
                   }),
                   &window);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(window.view));
  webkit_web_view_load_uri(window.view, (std::string(kOrigin) + "/" + ws.page).c_str());
  gtk_widget_show_all(window.window);
}

}  // namespace

Result<int> run_window_shell(ShellSettings settings, HandlerFactory make_handler, WindowShellOptions options) {
  if (!gtk_init_check(nullptr, nullptr)) return Error("the window cannot open: no display is reachable");
  // Lives until the process ends: replies and events may still be posted while it exits.
  auto* window = new Window(std::move(settings), std::move(options), std::move(make_handler));
  g_set_prgname(window->settings.identifier.c_str());
  g_set_application_name(window->settings.product_name.c_str());
  // Not unique: a second start opens a window of its own instead of handing over to the first.
  window->app = gtk_application_new(window->settings.identifier.c_str(), G_APPLICATION_NON_UNIQUE);
  g_signal_connect(window->app, "activate", G_CALLBACK(on_activate), window);
  const int status = g_application_run(G_APPLICATION(window->app), 0, nullptr);
  return status;
}

}  // namespace corvanel::shell
