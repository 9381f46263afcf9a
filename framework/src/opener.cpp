#include "fw/opener.hpp"

#include "fw/detail/core.hpp"
#include "fw/url.hpp"

namespace fw {

Opener::Opener() : Plugin("opener") {
  // Granted to no page in this application; kept so the facility is complete.
  command("open_url", [this](Invoke& invoke) {
    const Json& url = invoke.request.args.contains("url") ? invoke.request.args["url"] : Json();
    if (!url.is_string()) {
      invoke.resolver.reject("invalid args `url` for command `open_url`");
      return;
    }
    auto r = open_url(url.get<std::string>());
    if (r) {
      invoke.resolver.resolve(nullptr);
    } else {
      invoke.resolver.reject(r.error());
    }
  });
}

Result<void> Opener::setup(const AppHandle& app, const Json&) {
  app_ = app;
  return {};
}

std::string Opener::init_script() const {
  // Web addresses are left to the engine: a link that asks for a new window reaches the
  // window's navigation guard, which sends an outside address to the system browser.
  // Only mail and phone links, which no guard sees, come to the opener's command.
  return R"JS((function () {
  function link(el) {
    while (el && el.nodeName !== "A") el = el.parentElement;
    return el;
  }
  document.addEventListener("click", function (event) {
    var a = link(event.target);
    if (!a || !a.href) return;
    var newWindow = a.target === "_blank" || event.ctrlKey || event.shiftKey;
    if (!newWindow || !/^(mailto|tel):/i.test(a.href)) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    window.__OVFW__.invoke("plugin:opener|open_url", { url: a.href }).catch(function () {});
  }, true);
})();
)JS";
}

Result<void> Opener::open_url(const std::string& url) const {
  // Only absolute addresses of schemes a browser or mail client handles; never a
  // local program or file.
  auto parsed = Url::parse(url);
  if (!parsed) return err("invalid URL: " + parsed.error());
  const std::string& s = parsed->scheme;
  if (s != "http" && s != "https" && s != "mailto" && s != "tel") {
    return err("scheme `" + s + "` is not opened");
  }
  if (!app_) return err("the opener is not set up");
  return app_.core()->platform->open_url(url);
}

namespace opener {
Result<void> open_url(const AppHandle& app, const std::string& url) {
  auto facility = app.plugin<Opener>();
  if (!facility) return err("the opener facility is not registered");
  return facility->open_url(url);
}
}  // namespace opener

}  // namespace fw
