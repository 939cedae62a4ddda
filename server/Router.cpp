/*
 * Picks the handler for a request by exact path and method, and turns refusals and exceptions into
 * small JSON answers. Add fills the route list and Dispatch reads it without a lock, so routes
 * must be in place before requests are served on several threads.
 */
#include "server/Router.h"

#include <nlohmann/json.hpp>

#include "engine/core/Log.h"
#include "server/Api.h"

namespace server {

void RefuseRequest(httplib::Response& res, int code, const char* reason) {
    LogRefusal("request (HTTP " + std::to_string(code) + ")", reason);
    nlohmann::ordered_json body;
    body["status"] = code;
    body["message"] = reason;
    res.status = code;
    res.set_content(body.dump(), "application/json");
}

void Router::Add(std::string_view method, std::string path, std::string name, Handler handler,
                 bool serves_head) {
    routes_.push_back(
        {std::string(method), std::move(path), std::move(name), std::move(handler), serves_head});
}

void Router::Dispatch(const httplib::Request& req, httplib::Response& res) const {
    const bool head = req.method == "HEAD";
    const std::string_view method = head ? "GET" : std::string_view(req.method);
    const Route* match = nullptr;
    bool pathKnown = false;
    // The scan goes on after a path match, as one path may have a route per method; of two equal
    // routes the later one wins. A known path without a fitting method gives 405 rather than 404.
    for (const Route& route : routes_) {
        if (route.path != req.path) continue;
        pathKnown = true;
        if (route.method == method && (!head || route.serves_head)) match = &route;
    }
    if (!match) {
        if (pathKnown) return RefuseRequest(res, 405, "method not allowed");
        return RefuseRequest(res, 404, "no such endpoint");
    }
    try {
        match->handler(req, res);
    } catch (...) {
        // What an exception says may quote the request; the log gets the route only.
        engine::Log::Error(match->name + ": request failed with an internal error");
        // The handler may have set headers or part of a body before it threw; a fresh response
        // drops them.
        res = httplib::Response();
        res.status = 500;
        res.set_content(R"({"status":500,"message":"Internal error."})", "application/json");
        return;
    }
    // httplib starts a response with status -1, which stays when a handler sets none.
    if (res.status <= 0) res.status = 200;
}

}  // namespace server
