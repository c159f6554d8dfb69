#pragma once

#include "model/LibraryStore.h"
#include "model/Project.h"

#include <functional>

namespace ravesk {

// How every pane of the production settings writes: read the current
// production afresh, change the copy, write the whole production back. The
// store replaces the production with the same id and saves after its
// debounce, so two edits in a row never overwrite each other and nothing is
// kept by the view between edits.
namespace ProjectEdit {

inline void edit(LibraryStore &store, const std::function<void(Project &)> &change)
{
    Project p = store.project();
    change(p);
    store.setProject(p);
}

template<typename T>
void set(LibraryStore &store, T Project::*field, const T &value)
{
    edit(store, [&](Project &p) { p.*field = value; });
}

template<typename T>
void setOption(LibraryStore &store, T WorkflowOptions::*field, const T &value)
{
    edit(store, [&](Project &p) { p.workflow.*field = value; });
}

template<typename T>
void setReportOption(LibraryStore &store, T ReportOptions::*field, const T &value)
{
    edit(store, [&](Project &p) { p.workflow.report.*field = value; });
}

// Calls `react` whenever what a pane shows may have changed: the whole
// library (the current production, the presets) or one production.
template<typename F>
void follow(LibraryStore *store, QObject *receiver, F react)
{
    QObject::connect(store, &LibraryStore::libraryChanged, receiver, react);
    QObject::connect(store, &LibraryStore::projectChanged, receiver, [react](const QUuid &) { react(); });
}

} // namespace ProjectEdit

} // namespace ravesk
