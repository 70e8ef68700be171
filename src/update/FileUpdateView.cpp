/*
 * Passes only the progress and failure calls of the update view to a progress bar and an error
 * callback; either may be absent, which each call checks.
 */
#include "FileUpdateView.h"

#include <QProgressBar>

TFileUpdateView::TFileUpdateView(QProgressBar *bar, std::function<void(const QString &)> showError,
                                 QObject *parent)
    : QObject(parent), bar_(bar), showError_(std::move(showError))
{
}

void TFileUpdateView::UpdateProgressTotal(int total)
{
    if (!bar_)
        return;
    bar_->setRange(0, total);
    bar_->setValue(0);
}

void TFileUpdateView::UpdateProgressStep()
{
    // Stops at the maximum, so extra steps never run past the range UpdateProgressTotal set.
    if (bar_ && bar_->value() < bar_->maximum())
        bar_->setValue(bar_->value() + 1);
}

void TFileUpdateView::UpdateProgressComplete()
{
    if (bar_)
        bar_->setValue(bar_->maximum());
}

void TFileUpdateView::UpdateFailed(const QString &why)
{
    if (showError_)
        showError_(why);
}
