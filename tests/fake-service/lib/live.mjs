// The live timer socket "/api/time/ws?ticket=…". A ticket (POST …/time/ws-ticket)
// is good for one connection to one workspace. Frames are JSON text:
//   out: {"type":"ready","workspaceId","userId"} once on connect;
//        {"type":"ping"} every wsPingIntervalMs (the client answers {"type":"pong"});
//        {"type":"timer.started","workspaceId","session":timer}
//        {"type":"timer.stopped","workspaceId","session":timer+{endedAt,endReason,seconds},"endReason"}
//        to every socket of the timer's workspace, whoever's timer it is.
//   in:  {"type":"pong"} (counted); anything else is kept in the connection's log.
import { WebSocketServer } from 'ws';

let nextConnectionId = 1;

export class LiveHub {
  #wss = new WebSocketServer({ noServer: true });
  #connections = new Set();
  #world;

  constructor(world) {
    this.#world = world;
    world.onEvent((type, workspaceId, payload) => {
      this.send({ workspaceId }, { type, workspaceId, ...payload });
    });
  }

  accept(req, socket, head, { workspaceId, userId }) {
    this.#wss.handleUpgrade(req, socket, head, (ws) => {
      const connection = {
        id: nextConnectionId++,
        ws,
        workspaceId,
        userId,
        openedAt: new Date().toISOString(),
        pongs: 0,
        lastPongAt: null,
        received: [],
        pingTimer: null,
      };
      this.#connections.add(connection);
      const interval = this.#world.settings.wsPingIntervalMs;
      if (interval > 0) {
        connection.pingTimer = setInterval(() => this.#write(connection, { type: 'ping' }), interval);
        connection.pingTimer.unref();
      }
      ws.on('message', (data, isBinary) => {
        const text = isBinary ? `<binary ${data.length} bytes>` : data.toString('utf8');
        let frame = text;
        try {
          frame = JSON.parse(text);
        } catch {
          // kept as text
        }
        if (frame?.type === 'pong') {
          connection.pongs += 1;
          connection.lastPongAt = new Date().toISOString();
        } else {
          connection.received.push({ at: new Date().toISOString(), frame });
          if (connection.received.length > 200) connection.received.shift();
        }
      });
      ws.on('close', () => {
        clearInterval(connection.pingTimer);
        this.#connections.delete(connection);
      });
      ws.on('error', () => {});
      this.#write(connection, { type: 'ready', workspaceId, userId });
    });
  }

  #write(connection, frame) {
    if (connection.ws.readyState !== connection.ws.OPEN) return false;
    connection.ws.send(typeof frame === 'string' ? frame : JSON.stringify(frame));
    return true;
  }

  #matching({ workspaceId, userId, id } = {}) {
    return [...this.#connections].filter(
      (c) => (workspaceId === undefined || c.workspaceId === workspaceId) && (userId === undefined || c.userId === userId) && (id === undefined || c.id === id),
    );
  }

  // A frame that is text goes out as it is (it need not be JSON); anything else as JSON.
  send(filter, frame) {
    let sent = 0;
    for (const connection of this.#matching(filter)) if (this.#write(connection, frame)) sent += 1;
    return sent;
  }

  close(filter, code = 1000, reason = '') {
    const targets = this.#matching(filter);
    for (const connection of targets) {
      clearInterval(connection.pingTimer);
      if (code === 'terminate') connection.ws.terminate();
      else connection.ws.close(code, reason);
    }
    return targets.length;
  }

  list() {
    return [...this.#connections].map(({ id, workspaceId, userId, openedAt, pongs, lastPongAt, received }) => ({
      id,
      workspaceId,
      userId,
      openedAt,
      pongs,
      lastPongAt,
      received: [...received],
    }));
  }

  closeAll() {
    for (const connection of this.#connections) {
      clearInterval(connection.pingTimer);
      connection.ws.terminate();
    }
    this.#connections.clear();
  }
}
