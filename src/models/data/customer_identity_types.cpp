/*
 * Holds a fixed table of identity document codes with Arabic and English labels, and turns its
 * entries into display text. Both text functions choose the language by the same flag.
 */
#include "models/data/customer_identity_types.h"

namespace tallyra {

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for later callers. The size is part of the type: adding an entry means changing the count
// here and in the declaration.
const std::array<CustomerIdentityTypes::Entry, 11> &CustomerIdentityTypes::values() {
    static const std::array<Entry, 11> entries{{
        {QStringLiteral("TIN"), QStringLiteral("الرقم المميز"), QStringLiteral("Tax Identification Number")},
        {QStringLiteral("CRN"), QStringLiteral("رقم السجل التجاري"), QStringLiteral("Commercial Registration")},
        {QStringLiteral("MOM"), QStringLiteral("رخصة وزارة الشؤون البلدية والقروية والإسكان"),
         QStringLiteral("Municipal & Housing License")},
        {QStringLiteral("MLS"), QStringLiteral("رخصة وزارة الموارد البشرية والتنمية الاجتماعية"),
         QStringLiteral("HRSD License")},
        {QStringLiteral("700"), QStringLiteral("رقم 700"), QStringLiteral("700 Number")},
        {QStringLiteral("SAG"), QStringLiteral("ترخيص وزارة الاستثمار"), QStringLiteral("Investment Ministry License")},
        {QStringLiteral("NAT"), QStringLiteral("رقم الهوية الوطنية"), QStringLiteral("National ID")},
        {QStringLiteral("GCC"), QStringLiteral("هوية مواطني دول مجلس التعاون"), QStringLiteral("GCC ID")},
        {QStringLiteral("IQA"), QStringLiteral("رقم الإقامة"), QStringLiteral("Iqama Number")},
        {QStringLiteral("PAS"), QStringLiteral("رقم جواز السفر"), QStringLiteral("Passport Number")},
        {QStringLiteral("OTH"), QStringLiteral("نوع تعريف آخر"), QStringLiteral("Other")},
    }};
    return entries;
}

QString CustomerIdentityTypes::labelFor(const QString &code, bool arabic) {
    // The match is exact and case-sensitive: "CRN" finds its label, while "crn" is returned as
    // given.
    for (const Entry &entry : values())
        if (entry.code == code)
            return arabic ? entry.labelAr : entry.labelEn;
    return code;
}

QString CustomerIdentityTypes::optionText(const Entry &entry, bool arabic) {
    // In English the CRN entry gives "CRN — Commercial Registration".
    return entry.code + QStringLiteral(" — ") + (arabic ? entry.labelAr : entry.labelEn);
}

} // namespace tallyra
