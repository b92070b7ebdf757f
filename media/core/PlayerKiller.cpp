#include "PlayerKiller.h"

#include "AQPlayer.h"

#include <QTimer>

PlayerKiller::PlayerKiller(std::unique_ptr<AQPlayer> player) : m_player(std::move(player)) {}

PlayerKiller::~PlayerKiller() = default;

void PlayerKiller::initWithPlayer(std::unique_ptr<AQPlayer> player)
{
    if (!player)
        return;
    auto *killer = new PlayerKiller(std::move(player));
    QTimer::singleShot(500, killer, &PlayerKiller::finishDeletion);
}

void PlayerKiller::finishDeletion()
{
    if (m_player)
        m_player->DisposeQueue(true);
    m_player.reset();
    deleteLater();
}
