// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

// What the panel needs of the window it sits beside, beyond the commands it drives: whether the
// window can take a command now, the colouring of its picture, word of each new picture, and a
// way to do its own long work as the window does the commands'.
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
    // Runs `work`, which reads the state and writes only what the caller owns, to its end and
    // passes on what it throws, as the window runs a command's: a window runs a large lattice's
    // on its work runner, keeping its window alive with the busy bar and taking no command but
    // Esc, which cancels it (its polls of the thread's CancelToken then throw
    // OperationCancelled). Never called while Busy(). The default runs it here.
    virtual void RunPanelWork(const std::function<void()>& work) { work(); }

  protected:
    CPanelHost() = default;
    CPanelHost(const CPanelHost&) = default;
    CPanelHost& operator=(const CPanelHost&) = default;
};
