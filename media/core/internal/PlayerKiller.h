#pragma once
// Destroys an AQPlayer half a second after its MSound lets it go, so that queue notices already
// on their way still find it. Main thread; deletes itself after the player.
#include <QObject>

#include <memory>

class AQPlayer;

class PlayerKiller : public QObject
{
    Q_OBJECT
public:
    explicit PlayerKiller(std::unique_ptr<AQPlayer> player);
    ~PlayerKiller() override;

    // Makes a killer for player; it lives until it has destroyed the player.
    static void initWithPlayer(std::unique_ptr<AQPlayer> player);
    void finishDeletion();

private:
    std::unique_ptr<AQPlayer> m_player;
};
