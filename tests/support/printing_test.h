#pragma once

#include "DB/printers_database.h"
#include "core/services/app_helpers.h"
#include "core/services/print_service.h"
#include "core/storage/app_assets.h"
#include "core/storage/localization.h"
#include "support/numbering_test.h"
#include "support/task_values.h"
#include "support/test_hooks.h"

#include <chrono>
#include <optional>

namespace tallyra::test {

// A fresh database and LocalStorage, the shipped assets (Cairo, the riyal sign, the Arabic texts), a new
// PrintService with short limits, and helpers to store printers.
class PrintingTest : public NumberingTest {
protected:
    void SetUp() override {
        NumberingTest::SetUp();
        AppAssets::setDirectory(QStringLiteral(TALLYRA_SOURCE_DIR "/assets"));
        Localization::instance().setLocale(QStringLiteral("ar"));
        restartPrintService();
    }
    void TearDown() override {
        m_printService.reset();
        Localization::instance().setLocale(Localization::fallbackLocale);
        AppAssets::setDirectory({});
        NumberingTest::TearDown();
    }

    // PrintService as in a new process, with hooks().
    void restartPrintService() {
        m_printService.reset();
        m_printService.emplace(hooks());
    }
    // Replaces the hooks until the test ends.
    void setPrintHooks(PrintServiceHooks hooks) { m_printService->set(std::move(hooks)); }

    static PrintServiceHooks hooks() {
        using namespace std::chrono_literals;
        PrintServiceHooks hooks;
        hooks.copyPause = 0ms;
        hooks.kitchenTicketPause = 0ms;
        hooks.timeouts.connect = 2s;
        hooks.timeouts.stall = 500ms;
        hooks.timeouts.closeGrace = 300ms;
        return hooks;
    }

    static Printer printer(const QString &type, const QString &address, std::int64_t isDefault = 0) {
        Printer p;
        p.printerType = type;
        if (type == QLatin1String("usb"))
            p.deviceName = address;
        else
            p.address = address;
        p.isDefault = isDefault;
        p.status = 1;
        return p;
    }

    // Stores the printer and returns it with its id.
    static Printer storePrinter(const Printer &p) { return valueOf(PrintersDatabase::instance().createOrUpdate(p)); }

private:
    std::optional<PrintServiceScope> m_printService;
};

} // namespace tallyra::test
