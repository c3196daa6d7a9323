/*
 * Stores one value per property and announces each write: the property setters bump the counters,
 * assign, then emit, with no check for an unchanged value. A binding that echoes a value back
 * therefore shows up as an extra count, and a slot run by the signal already reads the new value
 * and count.
 */
#pragma once
// A host-like model with one Q_PROPERTY per kind of bound key, each setter emitting its signal and
// counting its calls.

#include "foundation/KTMFTimeCodeDescription.h"

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QString>

class TestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool a READ a WRITE setA NOTIFY aChanged)
    Q_PROPERTY(bool b READ b WRITE setB NOTIFY bChanged)
    Q_PROPERTY(bool c READ c WRITE setC NOTIFY cChanged)
    Q_PROPERTY(float x READ x WRITE setX NOTIFY xChanged)
    Q_PROPERTY(int n READ n WRITE setN NOTIFY nChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QRectF rect READ rect WRITE setRect NOTIFY rectChanged)
    Q_PROPERTY(KTMFTimeCodeDescription::Ptr timecode READ timecode WRITE setTimecode NOTIFY timecodeChanged)
    Q_PROPERTY(int readOnly READ n)
    Q_PROPERTY(int noSignal READ n WRITE setN)
    Q_PROPERTY(QObject* child READ child)
public:
    bool a() const { return m_a; }
    bool b() const { return m_b; }
    bool c() const { return m_c; }
    float x() const { return m_x; }
    // Also read by readOnly, which has no setter, and noSignal, which declares no NOTIFY, so three
    // properties show the same m_n.
    int n() const { return m_n; }
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QRectF rect() const { return m_rect; }
    KTMFTimeCodeDescription::Ptr timecode() const { return m_timecode; }
    QObject* child() const { return m_child; }

    void setA(bool v) { ++writes; m_a = v; emit aChanged(); }
    void setB(bool v) { ++writes; m_b = v; emit bChanged(); }
    void setC(bool v) { ++writes; m_c = v; emit cChanged(); }
    void setX(float v) { ++writes; m_x = v; emit xChanged(); }
    void setN(int v) { ++writes; ++nWrites; m_n = v; emit nChanged(); }
    void setText(const QString& v) { ++writes; m_text = v; emit textChanged(); }
    void setColor(const QColor& v) { ++writes; m_color = v; emit colorChanged(); }
    void setRect(const QRectF& v) { ++writes; ++rectWrites; m_rect = v; emit rectChanged(); }
    void setTimecode(const KTMFTimeCodeDescription::Ptr& v) { ++writes; m_timecode = v; emit timecodeChanged(); }
    // Neither counted nor announced, so set it before anything reads the child property. The
    // pointer is only stored, never deleted here.
    void setChild(QObject* child) { m_child = child; }

    // Total over the property setters; setN and setRect also bump a counter of their own, so
    // setN(3) raises writes and nWrites by 1 each.
    int writes = 0;
    int nWrites = 0;
    int rectWrites = 0;

signals:
    void aChanged();
    void bChanged();
    void cChanged();
    void xChanged();
    void nChanged();
    void textChanged();
    void colorChanged();
    void rectChanged();
    void timecodeChanged();

private:
    bool m_a = false, m_b = false, m_c = false;
    float m_x = 0;
    int m_n = 0;
    QString m_text;
    // A default QColor is invalid; red gives readers a valid colour before any write.
    QColor m_color = Qt::red;
    QRectF m_rect;
    KTMFTimeCodeDescription::Ptr m_timecode;
    QObject* m_child = nullptr;
};
