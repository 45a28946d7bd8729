// The installer window on Linux, driven as a user would: WebDriver clicks in
// the real page of the real program under a private X server, and the results
// are read from the throw-away user's files and from the X server.
//
//   node linux_window.mjs <scenario> <vontrel-setup> <linux_window_x11> <artifacts folder>
//
// The scenarios live beside this file by what they look at: runs of the
// installer (linux_window_install.mjs), removals (linux_window_removal.mjs),
// the window on the screen (linux_window_screen.mjs) and the page's message
// channel (linux_window_channel.mjs).
import { scenario, shots } from './linux_window_common.mjs';
import { cleanUp } from './linux_window_driver.mjs';
import { closeDuringRun, installWhileProductRuns, installWithoutDesktop, noDisplay } from './linux_window_install.mjs';
import { removalWithPurge, uninstallerRelaunch } from './linux_window_removal.mjs';
import { dragAndFolderDialog, scaledPlacement } from './linux_window_screen.mjs';
import { answerBurst, frameMessages } from './linux_window_channel.mjs';

const scenarios = {
  install: installWithoutDesktop,
  product_running: installWhileProductRuns,
  removal_purge: removalWithPurge,
  uninstaller_relaunch: uninstallerRelaunch,
  drag_and_folder_dialog: dragAndFolderDialog,
  scaled_placement: scaledPlacement,
  close_during_run: closeDuringRun,
  frame_messages: frameMessages,
  answer_burst: answerBurst,
  no_display: noDisplay,
};

try {
  if (!scenarios[scenario]) throw new Error(`unknown scenario ${scenario}; known: ${Object.keys(scenarios).join(', ')}`);
  console.log(`== ${scenario}`);
  await scenarios[scenario]();
  console.log(`${scenario}: passed (screenshots in ${shots})`);
} catch (error) {
  console.error(`${scenario}: FAILED\n${error.stack ?? error}`);
  process.exitCode = 1;
} finally {
  await cleanUp();
}
