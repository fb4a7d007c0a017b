// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

// What the panel needs of the window it sits beside, beyond the commands it drives: whether the
// window can take a command now, the colouring of its picture, and word of each new picture.
class CPanelHost {
  public:
    virtual ~CPanelHost() = default;

    // An operation is running: the state is the working thread's, and no command may run.
    virtual bool Busy() const = 0;
    // The calm colouring by cluster size in place of the labels' own colours; setting it shows
    // the present picture so coloured.
    virtual void SetCalmColours(bool on) = 0;
    virtual bool CalmColours() const = 0;
    // Has `react` called, in `receiver`'s thread, after each picture shown or discarded (the state
    // or the flags may have changed), until `receiver` is destroyed.
    virtual void WatchPicture(QObject& receiver, std::function<void()> react) = 0;

  protected:
    CPanelHost() = default;
    CPanelHost(const CPanelHost&) = default;
    CPanelHost& operator=(const CPanelHost&) = default;
};
