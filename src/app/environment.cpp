#include "app/environment.h"

namespace app {

host::Json environment_json(const host::BuildSettings& build)
{
    host::Json env = host::Json::object();
    env["name"] = build.environment_name;
    env["wsBase"] = build.ws_base;
    // Self-update is offered whenever the feed address can be formed.
    env["updates"] = !build.releases_base.empty();
    return env;
}

}
