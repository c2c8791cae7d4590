// One headless wizard as the roads drive it: the headless sheet, prompter, progress dialogs, tool
// dialogs and the sliced-image opener over a catalog of image files, with the context attached to
// the sheet. The catalog outlives it.
#pragma once

#include <chrono>

#include "app/controllers/DeviceCatalog.h"
#include "app/controllers/Headless.h"
#include "app/controllers/WizardContext.h"
#include "platform/Types.h"

class DriverWizard {
public:
    explicit DriverWizard(IDeviceCatalog& devices) : context(Services(devices)) { sheet.Attach(context); }
    DriverWizard(const DriverWizard&) = delete;
    DriverWizard& operator=(const DriverWizard&) = delete;

    HeadlessSheet sheet;
    ScriptedPrompter prompter;
    HeadlessProgressFactory progress;
    HeadlessToolDialogs tools;
    SlicedImageOpener images;

private:
    WizardServices m_services;

    const WizardServices& Services(IDeviceCatalog& devices) {
        m_services.sheet = &sheet;
        m_services.prompter = &prompter;
        m_services.progress = &progress;
        m_services.tools = &tools;
        m_services.devices = &devices;
        m_services.images = &images;
        return m_services;
    }

public:
    WizardContext context;
};

inline i64 MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
