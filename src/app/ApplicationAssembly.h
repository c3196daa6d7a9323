#pragma once
// The running application's objects, made and wired in the one order the program's entry uses: the
// built-in kinds registered, the dark style applied, the application controller with its source
// controller, windows, layouts and relay component, and the start-up chain begun (it runs once
// the event loop does). When the event loop ends, every source is closed and the worker threads
// go. The journeys harness makes the very same object, so what it drives is what a user starts.
//
// Needs the QApplication (made after AppSetup::setAttributesBeforeApplication()); one per process.

#include <memory>

class AppController;
class ApplicationStartupServices;

class ApplicationAssembly {
public:
    ApplicationAssembly();
    ~ApplicationAssembly();
    ApplicationAssembly(const ApplicationAssembly&) = delete;
    ApplicationAssembly& operator=(const ApplicationAssembly&) = delete;

    AppController& controller();
    ApplicationStartupServices& services();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
