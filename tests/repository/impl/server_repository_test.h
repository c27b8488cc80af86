#pragma once

#include "core/network/app_connectivity.h"
#include "core/network/http_service.h"
#include "local_server/local_server.h"
#include "repository/impl/local_repository_test.h"

#include "support/database_test.h"
#include "support/test_server.h"

#include <QString>

#include <functional>

#include <string>

namespace tallyra::test {

// What a server repository is built from besides the HTTP service: an online check the test can switch off and
// the stored device id.
class ServerRepositoryParts {
protected:
    bool online = true;
    QString deviceId = QStringLiteral("dev-1");
    AppConnectivity connectivity{false, [this] {
                                     return online ? ConnectivityReport{{ConnectionKind::ethernet}, true}
                                                   : ConnectivityReport{{ConnectionKind::none}, true};
                                 }};

    std::function<QString()> deviceIdSource() {
        return [this] { return deviceId; };
    }
    static DeploymentSettings settingsFor(const QString &baseUrl) {
        DeploymentSettings settings;
        settings.setServerBaseUrl(baseUrl);
        return settings;
    }
};

// A database test whose repositories talk to a scripted server, for answers of exact shapes.
class ScriptedServerTest : public DatabaseTest, protected ServerRepositoryParts {
protected:
    TestServer server;
    HttpService http{settingsFor(server.baseUrl()), [] { return QStringLiteral("token-1"); }};
};

// A database test whose repositories talk to the local server, started on a small sample store of its own and
// signed in as user 1. `Base` is the database fixture (a printing one for the screens that print).
template <typename Base = DatabaseTest>
class LocalServerOn : public Base, protected ServerRepositoryParts {
protected:
    static localserver::SampleSize smallSample() {
        localserver::SampleSize sample;
        sample.products = 60;
        sample.variationsPerProduct = 2;
        sample.customers = 12;
        sample.tables = 8;
        sample.pictureEvery = 0;
        return sample;
    }

    localserver::LocalServerOptions serverOptions(localserver::SampleSize sample = smallSample()) {
        localserver::LocalServerOptions options;
        options.dataFolder = this->tempFsPath(QStringLiteral("server"));
        options.sample = sample;
        return options;
    }

    localserver::LocalServer server{serverOptions()};
    std::string token = server.issueToken();
    HttpService http{settingsFor(QString::fromStdString(server.baseUrl())),
                     [this] { return QString::fromStdString(token); }};

    // A product sold in its default unit only, with `quantity` in stock.
    static void singleUnit(localserver::Json &product, double quantity) {
        localserver::Json &variations = product["variations"];
        variations.erase(variations.begin() + 1, variations.end());
        product["quantity"] = quantity;
    }
    // Every product of the server sold in its default unit only, so that a tap on its tile adds at once.
    void singleUnitStore(double quantity) {
        server.updateStore([quantity](localserver::Json &store) {
            for (localserver::Json &product : store["products"])
                singleUnit(product, quantity);
        });
    }

    // The requests the server received for a path.
    std::vector<localserver::ReceivedRequest> requestsTo(const std::string &path) const {
        std::vector<localserver::ReceivedRequest> matching;
        for (auto &request : server.requests())
            if (request.path == path)
                matching.push_back(request);
        return matching;
    }
};

using LocalServerTest = LocalServerOn<>;

} // namespace tallyra::test
