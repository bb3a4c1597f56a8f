import { Navigate, Route, Routes } from "react-router-dom";
import ForwardsPage from "../features/forwards/components/ForwardsPage";
import HomePage from "../features/home/components/HomePage";
import IPPoolPage from "../features/ipPool/components/IPPoolPage";
import LoginPage from "../features/login/components/LoginPage";
import MyIPsPage from "../features/myIps/components/MyIPsPage";
import ProgramProxyPage from "../features/programProxy/components/ProgramProxyPage";
import SettingsPage from "../features/settings/components/SettingsPage";
import { forcedUpdatePending, useUpdateController } from "../features/update";
import AuthGuard from "./AuthGuard";
import MainLayout from "./layout/MainLayout";

function LoginRoute() {
  const update = useUpdateController();
  return (
    <LoginPage
      update={{ checking: update.checking, forced: forcedUpdatePending(update.info), openUpdateDialog: update.openUpdateDialog }}
    />
  );
}

export default function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<LoginRoute />} />
      <Route path="/login" element={<LoginRoute />} />
      <Route element={<AuthGuard />}>
        <Route element={<MainLayout />}>
          <Route path="/home" element={<HomePage />} />
          <Route path="/ip-pool" element={<IPPoolPage />} />
          <Route path="/my-ips" element={<MyIPsPage />} />
          <Route path="/forwards" element={<ForwardsPage />} />
          <Route path="/program-proxy" element={<ProgramProxyPage />} />
          <Route path="/settings" element={<SettingsPage />} />
        </Route>
      </Route>
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}
