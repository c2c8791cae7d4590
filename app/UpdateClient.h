// The update check's network side: one HTTPS GET of the update address, awaited in a local event
// loop, and the answer it brought. Only https addresses are fetched; a redirect must lead to
// https again, at most three times; certificate errors are never ignored; the whole exchange is
// bounded in time and size. Nothing fetched is run or stored.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

#include "app/controllers/UpdateProtocol.h"

struct UpdateClientOptions {
    int timeoutMs = 10000;
    qint64 maxBytes = 64 * 1024;
    int maxRedirects = 3;
    // Certificates trusted beside the system's (tests hand their own authority here).
    QList<QSslCertificate> extraCaCertificates;
    // No proxy, whatever the environment says (tests stay on the loopback).
    bool noProxy = false;
};

class UpdateClient {
public:
    explicit UpdateClient(UpdateClientOptions options = {}) : m_options(std::move(options)) {}

    // Fetches and reads the answer at the address; 0 on success, nonzero on failure (as the
    // update library's check did). The reason of a failure is in LastError().
    int Check(const QString& address);
    // 0 when the answer of the last successful check announces a version newer than (high, low).
    int CompareVersion(u32 high, u32 low) const;
    // The details address the answer gave; "" when none (or no successful check).
    QString DetailsUrl() const;

    const QString& LastError() const { return m_error; }

private:
    UpdateClientOptions m_options;
    bool m_ok = false;
    UpdateAnswer m_answer;
    QString m_error;
};
