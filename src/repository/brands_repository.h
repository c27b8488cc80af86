#pragma once

namespace tallyra {

// Brands arrive with the catalogue pull; the repository has no operations of its own and is only registered.
class BrandsRepository {
public:
    virtual ~BrandsRepository() = default;
};

} // namespace tallyra
