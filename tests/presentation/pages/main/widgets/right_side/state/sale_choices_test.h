#pragma once

#include "DB/customers_database.h"
#include "DB/payment_methods_database.h"
#include "DB/visa_type_database.h"
#include "presentation/components/app_toast.h"
#include "presentation/pages/main/sale_engine_test.h"
#include "repository/impl/payments_repository_impl.h"
#include "repository/impl/users_repository_impl.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra::test {

// The stored customers, counting the searches.
class CountingUsers final : public UsersRepository {
public:
    QCoro::Task<ApiResult<UsersPaginateResponse>> searchUsers(std::optional<QString> text) override {
        ++searches;
        queries.push_back(text);
        return m_stored.searchUsers(std::move(text));
    }

    int searches = 0;
    std::vector<std::optional<QString>> queries;

private:
    UsersRepositoryImpl m_stored{CustomersDatabase::instance()};
};

// The cart over the stored customers and payment methods, for the choices a sale is made with.
class SaleChoicesTest : public SaleEngineTest {
protected:
    void SetUp() override {
        SaleEngineTest::SetUp();
        container.overrideWith(rightSideProvider, [this](ProviderContainer &) {
            return std::make_shared<RightSideNotifier>(storage,
                                                       RightSideNotifier::Repositories{&users, &payments, nullptr});
        });
    }

    static void storeCustomer(std::int64_t id, const std::string &name, std::int64_t isDisable = 0) {
        sql("INSERT OR REPLACE INTO customers (_id, name, isDisable) VALUES (?, ?, ?)", {id, name, isDisable});
    }
    static void storeVisaType(std::int64_t id, const std::string &name) {
        sql("INSERT INTO visaType (_id, name, nameEn) VALUES (?, ?, ?)", {id, name, name});
    }
    static void storeInvoiceType(std::int64_t id, const std::string &name, std::int64_t active = 1) {
        sql("INSERT INTO invoiceTypes (_id, name, en_name, active) VALUES (?, ?, ?, ?)", {id, name, name, active});
    }
    // Lets every database read started before this one finish and resume what waited for it (the database
    // answers in the order it was asked).
    static void drainDatabase() {
        runTask(VisaTypeDatabase::instance().readAllVisaTypes());
        QCoreApplication::processEvents();
    }
    const BagData &storedBag(size_t index = 0) {
        m_bags = storage.getBags();
        return m_bags.at(index);
    }

    CountingUsers users;
    PaymentsRepositoryImpl payments{paymentMethodsDatabase::instance()};

private:
    std::vector<BagData> m_bags;
};

} // namespace tallyra::test
