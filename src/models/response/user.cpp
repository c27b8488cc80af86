/*
 * Reads and writes the token and user of the sign-in answer; the user is read with fromApiJson but
 * written with toJson.
 */
#include "models/response/user.h"

#include "models/json_readers.h"

namespace tallyra {

User User::fromJson(const Json &map) {
    const JsonFields in(map, "User");
    User answer;
    answer.token = in.strictText("token");
    if (const Json *user = in.strictMap("user"))
        answer.user = UserData::fromApiJson(*user);
    return answer;
}

Json User::toJson() const {
    Json map = Json::object();
    map["token"] = jsonOf(token);
    if (user)
        map["user"] = user->toJson();
    return map;
}

} // namespace tallyra
