// The world every fresh (or reset) fake service starts from: one demo user with a
// colleague, two workspaces, a few projects with boards, tasks and sections, and a
// little logged history so that totals and summaries have something to say.

export const DEMO_USER_ID = 'usr_demo';

const DAY_MS = 86_400_000;

function utcMidnight(ms) {
  const d = new Date(ms);
  return Date.UTC(d.getUTCFullYear(), d.getUTCMonth(), d.getUTCDate());
}

const iso = (ms) => new Date(ms).toISOString();

function task(code, title, icon, extra = {}) {
  return { code, title, icon, assigneeIds: [DEMO_USER_ID], sections: [], ...extra };
}

function section(id, name, position, extra = {}) {
  return { id, name, position, done: false, points: 0, checklist: { done: 0, total: 0 }, ...extra };
}

export function seedWorld(nowMs) {
  const today = utcMidnight(nowMs);
  const pastSession = (n, fields) => ({
    id: `ses_seed${n}`,
    source: 'web',
    sectionId: null,
    sectionName: null,
    endReason: 'stopped',
    notes: null,
    idleSeconds: 0,
    keptSeconds: 0,
    lastHeartbeatAt: null,
    entries: [],
    ...fields,
  });

  return {
    users: {
      usr_demo: { id: 'usr_demo', email: 'demo@tallomer.test', name: 'Demo User', image: null },
      usr_sam: { id: 'usr_sam', email: 'sam@tallomer.test', name: 'Sam Rivera', image: null },
    },
    workspaces: {
      ws_acme: {
        id: 'ws_acme',
        name: 'Acme Studio',
        slug: 'acme-studio',
        memberIds: ['usr_demo', 'usr_sam'],
        projects: [
          {
            code: 'WEB',
            name: 'Website Relaunch',
            icon: 'web',
            color: 'blue',
            status: 'active',
            memberIds: null,
            columns: [
              {
                id: 'col_web_todo',
                name: 'To do',
                isDone: false,
                tasks: [
                  task('WEB-12', 'Landing page hero', 'design'),
                  task('WEB-14', 'Checkout flow', 'feature', {
                    sections: [
                      section('sec_web14_design', 'Design', 1, { points: 3, checklist: { done: 2, total: 4 } }),
                      section('sec_web14_build', 'Build', 2, { points: 5 }),
                      section('sec_web14_review', 'Review', 3, { points: 1, done: true }),
                    ],
                  }),
                ],
              },
              {
                id: 'col_web_doing',
                name: 'In progress',
                isDone: false,
                tasks: [task('WEB-21', 'Fix broken footer links', 'bug', { assigneeIds: [DEMO_USER_ID, 'usr_sam'] })],
              },
              {
                id: 'col_web_done',
                name: 'Done',
                isDone: true,
                tasks: [task('WEB-3', 'Pick a hosting provider', 'infra')],
              },
            ],
          },
          {
            code: 'APP',
            name: 'Mobile App',
            icon: 'mobile',
            color: 'violet',
            status: 'active',
            memberIds: null,
            columns: [
              {
                id: 'col_app_todo',
                name: 'To do',
                isDone: false,
                tasks: [
                  task('APP-3', 'Offline sync', 'database'),
                  task('APP-7', 'Push notification opt-in', 'mobile'),
                ],
              },
              { id: 'col_app_done', name: 'Done', isDone: true, tasks: [] },
            ],
          },
          {
            code: 'OPS',
            name: 'Operations',
            icon: 'ops',
            color: 'amber',
            status: 'active',
            memberIds: ['usr_sam'],
            columns: [
              { id: 'col_ops_todo', name: 'To do', isDone: false, tasks: [task('OPS-1', 'Rotate certificates', 'security', { assigneeIds: ['usr_sam'] })] },
            ],
          },
          {
            code: 'OLD',
            name: 'Legacy Portal',
            icon: 'desktop',
            color: 'default',
            status: 'archived',
            memberIds: null,
            columns: [{ id: 'col_old_todo', name: 'To do', isDone: false, tasks: [task('OLD-40', 'Export old invoices', 'billing')] }],
          },
        ],
      },
      ws_north: {
        id: 'ws_north',
        name: 'Northwind Labs',
        slug: 'northwind-labs',
        memberIds: ['usr_demo'],
        projects: [
          {
            code: 'RES',
            name: 'Research',
            icon: 'ai',
            color: 'teal',
            status: 'active',
            memberIds: null,
            columns: [
              {
                id: 'col_res_todo',
                name: 'To do',
                isDone: false,
                tasks: [task('RES-2', 'Literature review', 'research'), task('RES-5', 'Interview notes', 'meeting')],
              },
            ],
          },
          {
            code: 'DOC',
            name: 'Documentation',
            icon: 'docs',
            color: 'green',
            status: 'active',
            memberIds: null,
            columns: [{ id: 'col_doc_todo', name: 'To do', isDone: false, tasks: [task('DOC-1', 'Write the onboarding guide', 'docs')] }],
          },
        ],
      },
    },
    sessions: [
      pastSession(1, {
        workspaceId: 'ws_acme',
        userId: 'usr_demo',
        projectCode: 'WEB',
        taskCode: 'WEB-12',
        taskTitle: 'Landing page hero',
        startedAt: iso(today - DAY_MS + 9 * 3_600_000),
        endedAt: iso(today - DAY_MS + 11.5 * 3_600_000),
      }),
      pastSession(2, {
        workspaceId: 'ws_acme',
        userId: 'usr_demo',
        projectCode: 'APP',
        taskCode: 'APP-3',
        taskTitle: 'Offline sync',
        startedAt: iso(today - 2 * DAY_MS + 13 * 3_600_000),
        endedAt: iso(today - 2 * DAY_MS + 15 * 3_600_000),
      }),
      pastSession(3, {
        workspaceId: 'ws_north',
        userId: 'usr_demo',
        projectCode: 'RES',
        taskCode: 'RES-2',
        taskTitle: 'Literature review',
        startedAt: iso(today - 3 * DAY_MS + 10 * 3_600_000),
        endedAt: iso(today - 3 * DAY_MS + 11 * 3_600_000),
      }),
    ],
    availability: {
      ws_acme: { holiday: null, away: [] },
      ws_north: { holiday: null, away: [] },
    },
    presence: {},
    moods: {},
    tokens: {},
    codes: {},
    tickets: {},
    releases: {
      'changelog.json': {
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify(
          [
            {
              version: '0.9.7',
              date: '2026-03-05',
              notes: '- Timers started on the web are picked up by the desktop app\n- Fewer nudges after an idle stop',
            },
            { version: '0.9.6', date: '2026-02-11', notes: '- Day history and streaks\n• Moods for the day' },
          ],
          null,
          2,
        ),
      },
      // The running version: the updater finds nothing newer unless a test replaces this.
      'latest.json': {
        status: 200,
        contentType: 'application/json',
        body: JSON.stringify(
          { version: '0.9.7', notes: 'Current release.', pub_date: '2026-03-05T12:00:00Z', platforms: {} },
          null,
          2,
        ),
      },
    },
    settings: {
      projectPageSize: 20,
      codeTtlMs: 600_000,
      ticketTtlMs: 60_000,
      wsPingIntervalMs: 25_000,
      maxKeepIdleSeconds: 7200,
    },
  };
}
