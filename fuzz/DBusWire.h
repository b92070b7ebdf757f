#pragma once
// D-Bus messages to and from their bytes on the wire, for the harnesses of D-Bus answers and their
// seeds. A fuzz input is one byte giving the length of a type signature, the signature, and a body
// in D-Bus's little-endian marshalling; decode() sends it, under a method call's header of its own,
// over a real connection to an in-process server, so that the message reaches the reader exactly
// as one from the bus would, checked and unpacked by the D-Bus library and Qt. encode() makes such
// an input from a message Qt marshals, for the seeds. Single thread (the harness's); encode()
// runs a short-lived thread of its own for the other end of the connection.
#include <QByteArray>
#include <QDBusMessage>
#include <memory>
#include <optional>

class DBusWire
{
public:
    DBusWire();
    ~DBusWire();
    DBusWire(const DBusWire &) = delete;
    DBusWire &operator=(const DBusWire &) = delete;

    // The message the input makes; nothing when the D-Bus library refuses it (it then drops the
    // connection, and the next call makes a new one).
    std::optional<QDBusMessage> decode(const QByteArray &input);
    // The input whose decode() carries the arguments of `message`; empty when Qt cannot marshal it.
    static QByteArray encode(const QDBusMessage &message);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
