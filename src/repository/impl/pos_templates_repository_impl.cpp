/*
 * Pulls the presets from the server when asked to sync, writes them to the local store and answers
 * with the active ones read back from there. The server's list is not returned directly, so a
 * failed pull still gives the caller what the store holds.
 */
#include "repository/impl/pos_templates_repository_impl.h"

#include "DB/pos_templates_database.h"
#include "core/network/http_service.h"
#include "repository/impl/server_answers.h"

#include <utility>

namespace tallyra {

using namespace server_answers;

PosTemplatesRepositoryImpl::PosTemplatesRepositoryImpl(const HttpService &http, PosTemplatesDatabase &templates)
    : m_http(http)
    , m_templates(templates) {}

std::vector<PosTemplate> PosTemplatesRepositoryImpl::parseTemplatesResponse(const Json &answer) {
    const Json *list = &answer;
    if (answer.is_object()) {
        const auto data = answer.find("data");
        if (data != answer.end() && !data->is_null()) {
            list = &*data;
        } else {
            // Static because `list` still points at it after this block has ended.
            static const Json none = nullptr;
            const auto named = answer.find("pos_templates");
            list = named == answer.end() ? &none : &*named;
        }
        // A null value means no presets, while {"data": 5} throws below and so never reaches
        // syncAll as an empty list.
        if (list->is_null())
            return {};
        requireList(*list, "the preset answer's list");
    }
    if (!list->is_array())
        return {};
    return objectEntriesOf(*list, PosTemplate::fromJsonAPI);
}

QCoro::Task<std::vector<PosTemplate>> PosTemplatesRepositoryImpl::getPosTemplates(bool sync) {
    if (sync) {
        try {
            auto request = m_http.client(true).get(QStringLiteral("/api/get-pos-template"));
            const HttpResponse response = co_await std::move(request);
            // An empty answer deactivates every preset.
            auto writing = m_templates.syncAll(parseTemplatesResponse(response.body));
            co_await std::move(writing);
        } catch (...) {
            logFailure(QStringLiteral("Presets: getPosTemplates"), std::current_exception());
        }
    }
    // Outside the try, so a failing read reaches the caller, while a failing pull was only logged.
    auto reading = m_templates.readAllActive();
    co_return co_await std::move(reading);
}

} // namespace tallyra
