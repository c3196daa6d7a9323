/*
 * Asks the user to accept the agreement and reports the answer. showEula builds the window on
 * first use, agree stores the accepted version and posts a notification, and disagree calls the
 * quit callback. Closing the window leads to disagree through the event filter unless m_agreed is
 * already set.
 */
#include "app/AgreementWindow.h"

#include "controls/KTDarkWindow.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
const char* const kEulaVersionKey = "EulaVersion";
}

AgreementWindow::AgreementWindow(orvane::UserDefaults& defaults, std::function<void()> quit, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_quit(std::move(quit))
{
}

// Defined here because the header only forward declares QWidget, and unique_ptr needs the complete
// type to delete it.
AgreementWindow::~AgreementWindow() = default;

bool AgreementWindow::needsToShowEULA() const
{
    // Raising kShippedEulaVersion asks again: a stored 1 is below a shipped 2.
    return m_defaults.integerForKey(QLatin1String(kEulaVersionKey)) < kShippedEulaVersion;
}

void AgreementWindow::showEula()
{
    if (!needsToShowEULA())
        return;
    // Built once; a later call centres and shows the same window again.
    if (!m_window) {
        m_window = std::make_unique<KTDarkWindow>();
        m_window->setObjectName(QStringLiteral("EulaWindow"));
        m_window->setWindowTitle(tr("Orvane Agreement"));
        auto* page = new QTextBrowser;
        // Only the page shipped inside the application; links do not navigate anywhere.
        page->setOpenLinks(false);
        QFile file(QStringLiteral(":/pages/eula.html"));
        if (file.open(QIODevice::ReadOnly))
            page->setHtml(QString::fromUtf8(file.readAll()));
        auto* agreeButton = new QPushButton(tr("Agree"));
        auto* disagreeButton = new QPushButton(tr("Disagree"));
        agreeButton->setDefault(true);
        connect(agreeButton, &QPushButton::clicked, this, &AgreementWindow::agree);
        connect(disagreeButton, &QPushButton::clicked, this, &AgreementWindow::disagree);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(disagreeButton);
        buttons->addWidget(agreeButton);
        auto* layout = new QVBoxLayout(m_window.get());
        // The layout makes the page and the buttons children of the window, so they are destroyed
        // with it.
        layout->addWidget(page);
        layout->addLayout(buttons);
        m_window->resize(640, 480);
        m_window->installEventFilter(this);
    }
    centerWindowNice(m_window.get());
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool AgreementWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the window without agreeing is disagreeing: nothing else could end the wait.
    if (watched == m_window.get() && event->type() == QEvent::Close && !m_agreed)
        disagree();
    // The base filter returns false, so the close event still reaches the window.
    return QObject::eventFilter(watched, event);
}

void AgreementWindow::agree()
{
    // Must be set before close() below, or the filter would take that close for a refusal and
    // quit.
    m_agreed = true;
    m_defaults.setInteger(kShippedEulaVersion, QLatin1String(kEulaVersionKey));
    m_defaults.synchronize();
    if (m_window)
        m_window->close();
    // Posted last, so an observer already finds the accepted version stored.
    orvane::NotificationCenter::defaultCenter().post(QStringLiteral("UserDidAgreeToEULA"));
}

void AgreementWindow::disagree()
{
    // An empty callback makes disagreeing do nothing.
    if (m_quit)
        m_quit();
}
