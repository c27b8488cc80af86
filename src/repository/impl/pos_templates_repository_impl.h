#pragma once

#include "repository/pos_templates_repository.h"

namespace tallyra {

class HttpService;
class PosTemplatesDatabase;

class PosTemplatesRepositoryImpl : public PosTemplatesRepository {
public:
    PosTemplatesRepositoryImpl(const HttpService &http, PosTemplatesDatabase &templates);

    QCoro::Task<std::vector<PosTemplate>> getPosTemplates(bool sync) override;

    // The presets of an answer: a list as it is; an object's "data", else its "pos_templates" (a list or null);
    // anything else none. Throws when the object's value is neither a list nor null.
    static std::vector<PosTemplate> parseTemplatesResponse(const Json &answer);

private:
    const HttpService &m_http;
    PosTemplatesDatabase &m_templates;
};

} // namespace tallyra
