#pragma once
// User defaults: a persistent store of the user's own values over a registration domain.
//
// The registration domain holds the values the application registers at start-up (nothing is
// written for them); a value the user has stored always wins over a registered one. The store is
// an XML property list kept by QSettings ($XDG_CONFIG_HOME/Orvane/Orvane.plist for the standard
// defaults), so numbers, booleans, strings, data, arrays and dictionaries keep their types.
//
// Colours are kept as data made by NonKeyedArchive (see colorForKey/setColor).
//
// Safe to use from any thread. valueChanged is emitted on the thread that stored or removed the
// value, after the change is visible to readers.

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class QSettings;

namespace orvane {

class UserDefaults : public QObject {
    Q_OBJECT
public:
    // A store kept in the property-list file at `filePath` (made when the first value is stored).
    explicit UserDefaults(const QString& filePath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The application's defaults, kept in standardFilePath().
    static UserDefaults& standardUserDefaults();
    static QString standardFilePath();

    // Adds to the registration domain (a later registration of a key replaces the earlier one).
    void registerDefaults(const QVariantMap& defaults);
    QVariantMap registeredDefaults() const;

    // The stored value, else the registered one, else an invalid QVariant.
    QVariant objectForKey(const QString& key) const;
    bool hasStoredValue(const QString& key) const;
    QStringList storedKeys() const;

    // Typed readers convert as far as sensible: numbers from numeric strings, booleans from
    // numbers and from "YES"/"true"/"1". Missing or unconvertible values read as 0, false or empty.
    QString stringForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    float floatForKey(const QString& key) const { return float(doubleForKey(key)); }
    bool boolForKey(const QString& key) const;
    QByteArray dataForKey(const QString& key) const;
    QVariantList arrayForKey(const QString& key) const;
    QStringList stringArrayForKey(const QString& key) const;
    QVariantMap dictionaryForKey(const QString& key) const;
    // std::nullopt when there is no value or it is not an archived colour.
    std::optional<QColor> colorForKey(const QString& key) const;

    // Stores a value for the user. An invalid QVariant removes the stored value.
    void setObject(const QVariant& value, const QString& key);
    void setString(const QString& value, const QString& key) { setObject(value, key); }
    void setInteger(qint64 value, const QString& key) { setObject(value, key); }
    void setDouble(double value, const QString& key) { setObject(value, key); }
    void setBool(bool value, const QString& key) { setObject(value, key); }
    void setColor(const QColor& value, const QString& key);
    void removeObject(const QString& key);

    // Writes pending changes to the file now (they are also written when a value is stored).
    bool synchronize();

signals:
    void valueChanged(const QString& key);

private:
    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace orvane
