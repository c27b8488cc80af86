#pragma once

#include "local_server/local_server.h"

#include <string>

namespace tallyra::localserver::uploads {

// What an upload call did: the status and the answer to send.
struct Outcome {
    int status = 200;
    Json answer;
};

// Whether the path is one of the three document uploads ("/api/sell", "/api/sell-return", "/api/sell-payment").
bool isUploadPath(const std::string &path);

// Stores the documents of an upload in store["uploads"][<kind>] under their tenant database and number; a
// number the database already holds is a duplicate and is not stored again. The answer names each document as
// the answer style says.
Outcome upload(Json &store, const std::string &path, const Json &body, UploadAnswer style, const DocumentCheck &check,
               const std::string &now);

// The stored documents of an upload path, each {"db_name", "device_id", "document", "received_at"}.
const Json &stored(const Json &store, const std::string &path);

} // namespace tallyra::localserver::uploads
