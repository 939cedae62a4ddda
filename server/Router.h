#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// The service's routes by exact path and method. HEAD is served by a GET route that allows it:
// a page, never an API route, whose GET may change state (delete-account, auto-match).
class Router {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // `name` goes into log lines in place of the path, which may be configuration.
    void Add(std::string_view method, std::string path, std::string name, Handler handler,
             bool serves_head = false);
    // A GET without effects, so HEAD may run it too.
    void Get(std::string path, std::string name, Handler handler) {
        Add("GET", std::move(path), std::move(name), std::move(handler), true);
    }
    void Post(std::string path, std::string name, Handler handler) {
        Add("POST", std::move(path), std::move(name), std::move(handler));
    }

    // Runs the route of `req`, or answers 404 or 405; a handler that throws gets 500. Every
    // answer has a status and a body.
    void Dispatch(const httplib::Request& req, httplib::Response& res) const;

  private:
    struct Route {
        std::string method;
        std::string path;
        std::string name;
        Handler handler;
        bool serves_head = false;
    };
    std::vector<Route> routes_;
};

// {"status": code, "message": reason} with HTTP status `code`, and the one log line for it.
void RefuseRequest(httplib::Response& res, int code, const char* reason);

}  // namespace server
