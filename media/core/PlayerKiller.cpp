#include "PlayerKiller.h"

#include "AQPlayer.h"

#include <QCoreApplication>
#include <QTimer>

PlayerKiller::PlayerKiller(std::unique_ptr<AQPlayer> player) : m_player(std::move(player)) {}

PlayerKiller::~PlayerKiller()
{
    if (m_player)
        m_player->DisposeQueue(true);
}

void PlayerKiller::initWithPlayer(std::unique_ptr<AQPlayer> player)
{
    if (!player)
        return;
    auto *killer = new PlayerKiller(std::move(player));
    // The application object holds the killer until it deletes itself, so a quit within the half
    // second still stops and frees the player instead of leaving its queue running at exit.
    killer->setParent(QCoreApplication::instance());
    QTimer::singleShot(500, killer, &PlayerKiller::finishDeletion);
}

void PlayerKiller::finishDeletion()
{
    if (m_player)
        m_player->DisposeQueue(true);
    m_player.reset();
    deleteLater();
}
