#pragma once

#include "core/utils/async.h"
#include "core/utils/timer_source.h"
#include "models/shared_list.h"
#include "presentation/providers/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tallyra {

// The paging, search and sync filter that the refunds and receipts lists share. `State` has isLoading,
// hasMore, query, syncFilter and the rows at `Rows`; the documents are known by their local id. Pages of
// pageSize come newest first, each read after the oldest row shown, so that rows an upload took out of the filter
// meanwhile (the list stays as it was) hide none; a search text replaces paging by one unpaged search started
// searchDelay after the last change. A page or search result whose text or filter the state no longer holds when it
// arrives is dropped: the load that the change started brings the rows that belong to it.
template <class State, class Document, SharedList<Document> State::*Rows>
class DocumentListNotifier : public StateNotifier<State> {
public:
    static constexpr int pageSize = 20;
    static constexpr std::chrono::milliseconds searchDelay{500};
    static constexpr int rereadAttempts = 3;

    using StateNotifier<State>::state;

    // The next page, or with `isRefresh` the first one afresh; nothing while a search text is set.
    QCoro::Task<void> fetchPage(bool isRefresh) {
        if (!state().query.isEmpty())
            co_return;
        QPointer<NotifierBase> self(this);
        if (isRefresh) {
            State emptied = state();
            emptied.*Rows = SharedList<Document>();
            emptied.hasMore = true;
            publishRows(std::move(emptied));
        }
        if (!state().hasMore)
            co_return;
        const std::optional<std::int64_t> after = isRefresh ? std::nullopt : oldestShownId();
        const std::optional<std::int64_t> filter = state().syncFilter;
        State loading = state();
        loading.isLoading = true;
        this->setState(std::move(loading));

        std::optional<std::vector<Document>> page;
        try {
            auto reading = readPage(filter, after);
            page = co_await std::move(reading);
        } catch (const std::exception &) {
        }
        if (!self || !state().query.isEmpty() || state().syncFilter != filter)
            co_return;
        State next = state();
        next.isLoading = false;
        if (!page) {
            this->setState(std::move(next));
            co_return;
        }
        std::vector<Document> rows = isRefresh ? std::vector<Document>() : (state().*Rows).copy();
        std::unordered_set<std::int64_t> known;
        for (const Document &row : rows)
            if (row.id)
                known.insert(*row.id);
        for (Document &row : *page)
            if (!row.id || known.insert(*row.id).second)
                rows.push_back(std::move(row));
        next.hasMore = page->size() >= std::size_t(pageSize);
        next.*Rows = std::move(rows);
        publishRows(std::move(next));
    }

    void setQuery(const QString &text) {
        const QString query = text.trimmed();
        if (query == state().query)
            return;
        State next = state();
        next.query = query;
        this->setState(std::move(next));
        m_searchDebounce.reset();
        if (query.isEmpty()) {
            spawn(fetchPage(true), QStringLiteral("document list: first page"));
            return;
        }
        QPointer<DocumentListNotifier> self(this);
        m_searchDebounce = TimerSource::current().startSingleShot(searchDelay, [self, query] {
            if (self)
                spawn(self->search(query), QStringLiteral("document list: search"));
        });
    }

    void setFilter(std::optional<std::int64_t> value) {
        State next = state();
        next.syncFilter = value;
        this->setState(std::move(next));
        if (!state().query.isEmpty()) {
            m_searchDebounce.reset();
            spawn(search(state().query), QStringLiteral("document list: search"));
        } else {
            spawn(fetchPage(true), QStringLiteral("document list: first page"));
        }
    }

    bool hasPendingSearch() const { return m_searchDebounce && m_searchDebounce->isActive(); }

    // The rows shown read again, so that what an upload did to them shows: from the newest down to the oldest shown
    // (the first page while none is shown), or the search's results while a text is set, under the same filter, and
    // without the loading rows. Rows another read or a delete changed meanwhile are read again; a new search text or
    // filter brings its own rows.
    QCoro::Task<void> rereadShownRows() {
        QPointer<NotifierBase> self(this);
        for (int attempt = 0; attempt < rereadAttempts; ++attempt) {
            const QString query = state().query;
            const std::optional<std::int64_t> filter = state().syncFilter;
            const auto shown = (state().*Rows).shared();
            const std::optional<std::int64_t> oldest = oldestShownId();
            std::optional<std::vector<Document>> rows;
            try {
                auto reading = !query.isEmpty() ? readSearch(query, filter)
                               : oldest         ? readDownTo(filter, *oldest)
                                                : readPage(filter, std::nullopt);
                rows = co_await std::move(reading);
            } catch (const std::exception &) {
            }
            if (!self || !rows || state().query != query || state().syncFilter != filter)
                co_return;
            if ((state().*Rows).shared() != shown)
                continue;
            State next = state();
            if (query.isEmpty() && !oldest)
                next.hasMore = rows->size() >= std::size_t(pageSize);
            next.*Rows = std::move(*rows);
            publishRows(std::move(next));
            co_return;
        }
    }

protected:
    DocumentListNotifier()
        : StateNotifier<State>(State{}) {}

    // The first page, or with `beforeId` the page of the documents older than that one.
    virtual QCoro::Task<std::vector<Document>> readPage(std::optional<std::int64_t> syncFilter,
                                                        std::optional<std::int64_t> beforeId) = 0;
    virtual QCoro::Task<std::vector<Document>> readSearch(QString text, std::optional<std::int64_t> syncFilter) = 0;
    // Every document from the newest down to `oldestId`, newest first.
    virtual QCoro::Task<std::vector<Document>> readDownTo(std::optional<std::int64_t> syncFilter,
                                                          std::int64_t oldestId) = 0;

    // After a change of a row: the search again while a text is set, else the first page.
    QCoro::Task<void> reload() {
        if (!state().query.isEmpty())
            return search(state().query);
        return fetchPage(true);
    }

    QCoro::Task<void> search(QString text) {
        QPointer<NotifierBase> self(this);
        const std::optional<std::int64_t> filter = state().syncFilter;
        State searching = state();
        searching.isLoading = true;
        searching.hasMore = false;
        this->setState(std::move(searching));
        std::optional<std::vector<Document>> found;
        try {
            auto reading = readSearch(text, filter);
            found = co_await std::move(reading);
        } catch (const std::exception &) {
        }
        if (!self || state().query != text || state().syncFilter != filter)
            co_return;
        State next = state();
        next.isLoading = false;
        if (!found) {
            this->setState(std::move(next));
            co_return;
        }
        next.hasMore = false;
        next.*Rows = std::move(*found);
        publishRows(std::move(next));
    }

private:
    // The lowest local id of the rows shown, the list being newest first; none while no row shown has one.
    std::optional<std::int64_t> oldestShownId() const {
        std::optional<std::int64_t> oldest;
        for (const Document &row : state().*Rows)
            if (row.id && (!oldest || *row.id < *oldest))
                oldest = row.id;
        return oldest;
    }

    // A long search result that the list drops is freed away from the screens.
    void publishRows(State next) {
        auto previous = (state().*Rows).shared();
        this->replaceState(std::move(next));
        releaseOffThread(std::move(previous));
    }

    std::unique_ptr<TimerSource::Timer> m_searchDebounce;
};

} // namespace tallyra
